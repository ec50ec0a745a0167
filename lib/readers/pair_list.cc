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

// The records of the list and where its fields begin (1 after a column of
// row numbers); nothing when the text is no list of pairs.
struct Layout {
  std::vector<Record> records;
  std::size_t first = 0;   // the first data record (1 after a header)
  std::size_t names = 0;   // the field of the first name
};

std::optional<Layout> layoutOf(std::string_view text) {
  Layout layout;
  try {
    layout.records = matrix_fields::readRecords(text, matrix_fields::detectDelimiter(text));
  } catch (const InputError&) {
    return std::nullopt;
  }
  const std::vector<Record>& r = layout.records;
  if (r.empty()) return std::nullopt;
  const std::size_t width = r.back().size();
  if (width != 3 && width != 4) return std::nullopt;
  layout.names = width - 3;
  // A header names the columns: its last field is no number.
  layout.first = isNumber(r[0].back()) ? 0 : 1;
  if (layout.first >= r.size()) return std::nullopt;
  bool twoNames = false;
  for (std::size_t k = layout.first; k < r.size(); ++k) {
    const Record& record = r[k];
    if (record.size() != width) return std::nullopt;
    const Field& a = record[layout.names];
    const Field& b = record[layout.names + 1];
    const Field& d = record[layout.names + 2];
    if (a.text.empty() || b.text.empty() || isNumber(a) || isNumber(b)) return std::nullopt;
    if (!isNumber(d) && !(matrix_fields::isMissing(d.text) && !d.quoted)) return std::nullopt;
    if (width == 4 && !matrix_fields::isUnsignedInteger(record[0].text)) return std::nullopt;
    if (a.text != b.text) twoNames = true;
  }
  if (!twoNames) return std::nullopt;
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
  for (std::size_t k = layout->first; k < layout->records.size(); ++k) {
    Record& record = layout->records[k];
    const std::size_t a = languageOf(record[layout->names]);
    const std::size_t b = languageOf(record[layout->names + 1]);
    Field& d = record[layout->names + 2];
    if (a == b || matrix_fields::isMissing(d.text)) continue;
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
      continue;
    }
    given.push_back({row, column, a > b, std::move(entry)});
  }
  std::sort(given.begin(), given.end(), [](const Given& x, const Given& y) {
    return std::tie(x.row, x.column) < std::tie(y.row, y.column);
  });
  for (Given& g : given) m.set(g.row, g.column, g.entry.text, g.entry.offset);
  if (m.languages.size() < 2) throw InputError{0, "the list of pairs names fewer than two languages"};
  return m;
}

}  // namespace treeagree::readers
