#include "readers/pair_list.h"

#include <algorithm>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace treeagree::readers {
namespace {

using matrix_fields::Field;
using matrix_fields::Record;

bool isNumber(const Field& f) {
  std::string text = f.text;
  return !f.text.empty() && matrix_fields::cellNumber(text).has_value();
}

// Where the fields of a list's records begin (1 after a column of row
// numbers); nothing when the text is no list of pairs.
struct Layout {
  std::size_t first = 0;   // the first data record (1 after a header)
  std::size_t names = 0;   // the field of the first name
};

// Stops the records at the first one that no list has.
struct NoList {};

std::optional<Layout> layoutOf(std::string_view text) {
  // The records are looked at one at a time, and the first that does not
  // fit ends the look: a square matrix shows it in its first rows, so
  // telling one from a list holds no record but the current one.
  Layout layout;
  std::size_t count = 0;
  std::size_t width = 0;
  bool twoNames = false;
  try {
    matrix_fields::forEachRecord(text, matrix_fields::detectDelimiter(text), [&](Record& record) {
      const std::size_t k = count++;
      if (k == 0) {
        // A header names the columns: its last field is no number.
        layout.first = isNumber(record.back()) ? 0 : 1;
        if (layout.first == 1) return;
      }
      if (k == layout.first) {
        // Every record from here has the width of the last.
        width = record.size();
        if (width != 3 && width != 4) throw NoList{};
        layout.names = width - 3;
      }
      if (record.size() != width) throw NoList{};
      const Field& a = record[layout.names];
      const Field& b = record[layout.names + 1];
      const Field& d = record[layout.names + 2];
      if (a.text.empty() || b.text.empty() || isNumber(a) || isNumber(b)) throw NoList{};
      if (!isNumber(d) && !(matrix_fields::isMissing(d.text) && !d.quoted)) throw NoList{};
      if (width == 4 && !matrix_fields::isUnsignedInteger(record[0].text)) throw NoList{};
      if (a.text != b.text) twoNames = true;
    });
  } catch (const InputError&) {
    return std::nullopt;
  } catch (const NoList&) {
    return std::nullopt;
  }
  if (count == 0 || layout.first >= count || !twoNames) return std::nullopt;
  return layout;
}

std::size_t lineOf(std::string_view text, std::size_t offset) {
  return 1 + static_cast<std::size_t>(
                 std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

}  // namespace

bool looksLikePairList(std::string_view text) { return layoutOf(text).has_value(); }

Matrix readPairList(std::string_view text, const matrix_fields::Limit& limit) {
  std::optional<Layout> layout = layoutOf(text);
  if (!layout) {
    throw InputError{0,
                     "the file is not a list of pairs: every line 'from to distance' (or a row "
                     "number first), after a header line at most"};
  }
  Matrix m;
  std::unordered_map<std::string, std::size_t> index;
  const auto languageOf = [&](const Field& f) {
    auto [at, added] = index.emplace(f.text, m.languages.size());
    if (added) {
      if (m.languages.size() == limit.languages) {
        throw matrix_fields::tooManyLanguages(f.offset, "more than " + std::to_string(limit.languages),
                                              limit);
      }
      m.languages.push_back({f.text, f.offset});
    }
    return at->second;
  };
  struct Given {
    std::size_t row, column;  // row > column
    bool forward;             // given as (row, column)
    MatrixEntry entry;
  };
  std::vector<Given> given;
  std::unordered_map<uint64_t, std::size_t> seen;  // the pair's first entry in `given`
  std::size_t records = 0;
  matrix_fields::forEachRecord(text, matrix_fields::detectDelimiter(text), [&](Record& record) {
    if (records++ < layout->first) return;
    const std::size_t a = languageOf(record[layout->names]);
    const std::size_t b = languageOf(record[layout->names + 1]);
    Field& d = record[layout->names + 2];
    if (a == b || matrix_fields::isMissing(d.text)) return;
    std::optional<Decimal> value = matrix_fields::cellNumber(d.text);
    MatrixEntry entry{d.text, *value, d.offset};
    const std::size_t row = std::max(a, b), column = std::min(a, b);
    const uint64_t key = (static_cast<uint64_t>(row) << 32) | column;
    if (auto [at, added] = seen.emplace(key, given.size()); !added) {
      // The same pair again: the other direction with the same distance is
      // a square matrix's other half; the same direction, or another
      // distance, is two answers for one pair.
      const Given& before = given[at->second];
      const bool sameDirection = before.forward == (a > b);
      if (sameDirection || !sameValue(before.entry.value, entry.value)) {
        throw InputError{d.offset, "the pair " + quoted(m.languages[a].name) + ", " +
                                       quoted(m.languages[b].name) + " is given again (line " +
                                       std::to_string(lineOf(text, before.entry.offset)) +
                                       (sameDirection ? " gives it in the same direction"
                                                      : " gives another distance") +
                                       "); a list gives each pair once, or in both directions "
                                       "with one distance"};
      }
      return;
    }
    given.push_back({row, column, a > b, std::move(entry)});
  });
  std::sort(given.begin(), given.end(), [](const Given& x, const Given& y) {
    return std::tie(x.row, x.column) < std::tie(y.row, y.column);
  });
  for (Given& g : given) m.set(g.row, g.column, g.entry.text, g.entry.offset);
  if (m.languages.size() < 2) throw InputError{0, "the list of pairs names fewer than two languages"};
  return m;
}

}  // namespace treeagree::readers
