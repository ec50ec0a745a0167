#include "readers/csv_matrix.h"

#include <optional>
#include <string>
#include <utility>

namespace treeagree::readers {
namespace {

using matrix_fields::Field;
using matrix_fields::isMissing;
using matrix_fields::Limit;
using matrix_fields::Record;
using matrix_fields::tooManyLanguages;

// The names: the header row, less its first cell when that is a corner
// above the row names. Throws what is wrong with them.
void checkHeader(const Record& header, bool corner, const Limit& limit) {
  for (std::size_t k = corner ? 1 : 0; k < header.size(); ++k) {
    if (header[k].text.empty()) {
      throw InputError{header[k].offset, "column " + std::to_string(k + 1) + " has no name"};
    }
  }
  const std::size_t n = header.size() - (corner ? 1 : 0);
  if (n > limit.languages) throw tooManyLanguages(header[0].offset, std::to_string(n), limit);
  if (n == 0) throw InputError{header[0].offset, "the matrix has no languages"};
}

// One reading of the rows: with the header's first cell a corner or a
// name. Which one holds shows only at the end of the file (a corner is a
// label such as "language" when there is one row fewer than header cells),
// so both are followed while the rows are read. Each keeps the first error
// its rows make; the file's tokens are read on either way, since an error
// in them anywhere comes first.
struct Reading {
  bool corner = false;
  bool rowsNamed = false;
  std::size_t n = 0;
  bool valid = false;                // its header holds
  std::optional<InputError> error;   // the first its rows make
  std::optional<std::size_t> extra;  // where its row n + 1 begins

  bool takes(std::size_t row) const { return valid && !error && row < n; }
};

}  // namespace

Matrix readCsv(std::string_view text, const Limit& limit) {
  Record header;
  std::size_t records = 0;
  Reading readings[2];
  std::size_t ways = 0;
  Matrix m;
  std::string pointed;  // a decimal comma's cell with a point
  // The cells of rows are made as each row is read, once both the header and
  // the first row have said how the rows are laid out.
  auto row = [&](Record& record, std::size_t i) {
    bool any = false;
    for (std::size_t w = 0; w < ways; ++w) {
      Reading& r = readings[w];
      if (i == r.n && !r.extra) r.extra = record[0].offset;
      if (!r.takes(i)) continue;
      if (r.rowsNamed && !record[0].text.empty() &&
          record[0].text != header[i + (r.corner ? 1 : 0)].text) {
        r.error = InputError{record[0].offset,
                             "row " + std::to_string(i + 1) + " is named " +
                                 quoted(record[0].text) + ", but language " +
                                 std::to_string(i + 1) + " of the header is " +
                                 quoted(header[i + (r.corner ? 1 : 0)].text)};
        continue;
      }
      any = true;
    }
    if (!any) return;
    const std::size_t first = readings[0].rowsNamed ? 1 : 0;  // the same in every reading
    for (std::size_t k = first; k < record.size(); ++k) {
      Field& cell = record[k];
      if (isMissing(cell.text) && !cell.quoted) continue;
      std::string_view value = cell.text;
      const std::size_t j = k - first;
      bool keep = false;
      bool number = true;
      bool checked = false;
      for (std::size_t w = 0; w < ways; ++w) {
        Reading& r = readings[w];
        if (!r.takes(i)) continue;
        if (j >= r.n) {
          r.error = InputError{cell.offset, "row " + std::to_string(i + 1) + " has more than " +
                                                std::to_string(r.n) + " values"};
          continue;
        }
        if (!checked) {
          number = matrix_fields::isCellNumber(value, pointed);
          checked = true;
        }
        if (!number) {
          r.error = InputError{cell.offset, quoted(cell.text) + " is not a number"};
          continue;
        }
        keep = true;
      }
      if (keep) m.set(i, j, value, cell.offset);
    }
  };
  matrix_fields::forEachRecord(
      text, matrix_fields::detectDelimiter(text), [&](Record& record) {
        const std::size_t index = records++;
        if (index == 0) {
          header = std::move(record);
          // Spreadsheets leave empty cells after the last name.
          while (header.size() > 1 && header.back().text.empty() && !header.back().quoted) {
            header.pop_back();
          }
          return;
        }
        if (index == 1) {
          // Rows begin with their name (which may be left empty) below a
          // corner, or when the first cell is no number.
          const std::string_view firstCell = record[0].text;
          const bool looksNamed = !firstCell.empty() && !parseDecimal(firstCell).has_value();
          const bool surelyCorner = header[0].text.empty();
          for (bool corner : {true, false}) {
            if (corner ? !(surelyCorner || looksNamed) : surelyCorner) continue;
            Reading& r = readings[ways++];
            r.corner = corner;
            r.rowsNamed = corner || looksNamed;
            r.n = header.size() - (corner ? 1 : 0);
            try {
              checkHeader(header, corner, limit);
              r.valid = true;
            } catch (const InputError&) {
              r.valid = false;
            }
          }
        }
        row(record, index - 1);
      });
  if (records == 0) throw InputError{0, "the matrix file is empty"};
  const std::size_t rows = records - 1;
  if (rows == 0) throw InputError{text.size(), "the matrix has a header but no rows"};
  // A corner that is a label shows in there being one row fewer than
  // header cells.
  const Reading& r =
      ways == 1 ? readings[0] : (rows + 1 == header.size() ? readings[0] : readings[1]);
  checkHeader(header, r.corner, limit);
  const std::size_t n = r.n;
  if (rows > n) {
    throw InputError{*r.extra, "the matrix has more rows than its " + std::to_string(n) +
                                   (n == 1 ? " language" : " languages")};
  }
  if (rows < n) {
    throw InputError{text.size(), "the matrix has only " + std::to_string(rows) +
                                      (rows == 1 ? " row" : " rows") + " for its " +
                                      std::to_string(n) + " languages"};
  }
  if (r.error) throw *r.error;
  for (std::size_t k = r.corner ? 1 : 0; k < header.size(); ++k) {
    m.languages.push_back({std::string(header[k].text), header[k].offset});
  }
  return m;
}

}  // namespace treeagree::readers
