// The pieces the matrix readers share: blanks, numbers in cells (a decimal
// comma too), missing cells, the limit on the number of languages, and the
// records of a delimited file (CSV with ',' ';' or tab, or fields separated
// by blanks as R's write.table writes them by default).
#ifndef TREEAGREE_LIB_READERS_MATRIX_FIELDS_H_
#define TREEAGREE_LIB_READERS_MATRIX_FIELDS_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "readers/decimal.h"
#include "readers/source.h"

namespace treeagree::readers::matrix_fields {

bool isBlank(char c);
bool isUnsignedInteger(std::string_view text);
std::string_view trimmed(std::string_view text);

struct Limit {
  std::size_t languages;
  std::string_view holder;
  std::string_view advice = {};  // what helps, in parentheses after the limit
};
// The refusal of more languages than the limit: an InputError of its own
// kind, which names its fix itself.
struct TooManyLanguages : InputError {};
TooManyLanguages tooManyLanguages(std::size_t offset, const std::string& count, const Limit& limit);

// A cell's number: as written, or with a decimal comma (0,0145) as
// spreadsheets in much of Europe export it. `text` becomes the form with a
// point, which every later step reads.
std::optional<Decimal> cellNumber(std::string& text);

// R writes a missing value as NA; spreadsheets leave the cell empty.
bool isMissing(std::string_view text);

struct Field {
  std::string text;
  std::size_t offset;
  bool quoted;
};
using Record = std::vector<Field>;

// The delimiter of the first line: ',' ';' or tab, the first of them met
// outside quotes; ' ' when there is none but blanks separate its fields
// (R's write.table); ',' for a line of one field.
char detectDelimiter(std::string_view text);

// Records as RFC 4180 has them: a field in double quotes may hold the
// delimiter, line breaks and "" for a quote; unquoted fields lose their
// surrounding blanks; blank lines are passed over. With the delimiter ' ',
// any run of blanks separates two fields.
std::vector<Record> readRecords(std::string_view text, char delimiter);
// The same records one at a time, so that a file's fields are never held
// all at once: `take` may keep what it wants of each (moving it out too).
void forEachRecord(std::string_view text, char delimiter, const std::function<void(Record&)>& take);

}  // namespace treeagree::readers::matrix_fields

#endif  // TREEAGREE_LIB_READERS_MATRIX_FIELDS_H_
