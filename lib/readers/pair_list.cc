#include "readers/pair_list.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace treeagree::readers {
namespace {

using matrix_fields::Field;
using matrix_fields::Record;

bool isNumber(const Field& f) {
  std::string_view text = f.text;
  std::string pointed;
  return !f.text.empty() && matrix_fields::isCellNumber(text, pointed);
}

// Names looked up as the fields' views, with no copy made of each.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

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
  std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> index;
  const auto languageOf = [&](Field& f) {
    if (auto known = index.find(f.text); known != index.end()) return known->second;
    if (m.languages.size() == limit.languages) {
      throw matrix_fields::tooManyLanguages(f.offset, "more than " + std::to_string(limit.languages),
                                            limit);
    }
    index.emplace(f.text, m.languages.size());
    m.languages.push_back({std::string(f.text), f.offset});
    return m.languages.size() - 1;
  };
  // Each pair's first line, as the cell it makes: its text's code in the
  // matrix's store, the direction it was given in and where its distance
  // stands; 16 bytes. A pair is filed under its row (the language numbered
  // later); the lists users keep (a triangle or a whole square by rows or
  // by columns, as R's as.table writes it) give each row's pairs by rising
  // column, so a row is a sorted list that a pair joins at its end or
  // finds itself in, given again, by a binary search. A pair that comes
  // out of that order joins the row's few late pairs, kept sorted too and
  // merged into the row once they are about the square root of it in
  // number: a list in any order costs the same memory, and each pair at
  // most some square root of its row's length in moves.
  struct Given {
    uint64_t code;  // | kForward: given as (row, column)
    uint32_t column;
    uint32_t offset;
  };
  struct Row {
    std::vector<Given> sorted;
    std::vector<Given> late;  // each below sorted.back()
  };
  constexpr uint64_t kForward = uint64_t{1} << 63;
  const auto byColumn = [](const Given& g, std::size_t c) { return g.column < c; };
  const auto before = [](const Given& x, const Given& y) { return x.column < y.column; };
  std::vector<Row> rows;
  const auto find = [&](std::size_t row, std::size_t column) -> const Given* {
    if (row >= rows.size()) return nullptr;
    for (const std::vector<Given>* part : {&rows[row].sorted, &rows[row].late}) {
      const auto at = std::lower_bound(part->begin(), part->end(), column, byColumn);
      if (at != part->end() && at->column == column) return &*at;
    }
    return nullptr;
  };
  const auto file = [&](std::size_t row, const Given& given) {
    if (rows.size() <= row) rows.resize(row + 1);
    Row& r = rows[row];
    if (r.sorted.empty() || r.sorted.back().column < given.column) {
      r.sorted.push_back(given);
      return;
    }
    r.late.insert(std::lower_bound(r.late.begin(), r.late.end(), given.column, byColumn), given);
    if (r.late.size() * r.late.size() <= 2 * r.sorted.size() + 1024) return;
    std::vector<Given> merged;
    merged.reserve(r.sorted.size() + r.late.size());
    std::merge(r.sorted.begin(), r.sorted.end(), r.late.begin(), r.late.end(),
               std::back_inserter(merged), before);
    r.sorted = std::move(merged);
    r.late.clear();
  };
  std::size_t records = 0;
  std::string pointed;  // a decimal comma's distance with a point
  matrix_fields::forEachRecord(text, matrix_fields::detectDelimiter(text), [&](Record& record) {
    if (records++ < layout->first) return;
    const std::size_t a = languageOf(record[layout->names]);
    const std::size_t b = languageOf(record[layout->names + 1]);
    Field& d = record[layout->names + 2];
    if (a == b || matrix_fields::isMissing(d.text)) return;
    std::string_view distance = d.text;
    std::optional<Decimal> value = matrix_fields::cellNumber(distance, pointed);
    const std::size_t row = std::max(a, b), column = std::min(a, b);
    if (const Given* first = find(row, column)) {
      // The same pair again: the other direction with the same distance is
      // a square matrix's other half; the same direction, or another
      // distance, is two answers for one pair.
      const bool sameDirection = ((first->code & kForward) != 0) == (a > b);
      const std::string firstText = m.codeText(first->code & CellTexts::kCodeBits);
      if (sameDirection || (firstText != distance && !sameValue(*parseDecimal(firstText), *value))) {
        throw InputError{d.offset, "the pair " + quoted(m.languages[a].name) + ", " +
                                       quoted(m.languages[b].name) + " is given again (line " +
                                       std::to_string(lineOf(text, first->offset)) +
                                       (sameDirection ? " gives it in the same direction"
                                                      : " gives another distance") +
                                       "); a list gives each pair once, or in both directions "
                                       "with one distance"};
      }
      return;
    }
    if (d.offset > UINT32_MAX) {
      throw InputError{d.offset, "the matrix file is larger than 4 GiB, more than a matrix is read from"};
    }
    file(row, Given{m.code(distance) | (a > b ? kForward : 0), static_cast<uint32_t>(column),
                    static_cast<uint32_t>(d.offset)});
  });
  // Each row becomes the matrix's, by rising column, and goes.
  for (std::size_t row = 0; row < rows.size(); ++row) {
    Row& r = rows[row];
    const auto set = [&](const Given& g) {
      m.setCode(row, g.column, g.code & CellTexts::kCodeBits, g.offset);
    };
    std::size_t k = 0;
    for (const Given& g : r.late) {
      for (; k < r.sorted.size() && r.sorted[k].column < g.column; ++k) set(r.sorted[k]);
      set(g);
    }
    for (; k < r.sorted.size(); ++k) set(r.sorted[k]);
    r = Row{};
  }
  if (m.languages.size() < 2) throw InputError{0, "the list of pairs names fewer than two languages"};
  return m;
}

}  // namespace treeagree::readers
