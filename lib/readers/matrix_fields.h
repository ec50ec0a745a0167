// The pieces the matrix readers share: blanks, numbers in cells (a decimal
// comma too), missing cells, the limit on the number of languages, and the
// records of a delimited file (CSV with ',' ';' or tab, or fields separated
// by blanks as R's write.table writes them by default).
#ifndef TREEAGREE_LIB_READERS_MATRIX_FIELDS_H_
#define TREEAGREE_LIB_READERS_MATRIX_FIELDS_H_

#include <cstddef>
#include <functional>
#include <memory>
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
// The same for a view into the file: a decimal comma's form with a point is
// made in `pointed`, which `text` then views; any other text is not copied.
std::optional<Decimal> cellNumber(std::string_view& text, std::string& pointed);
// The same check with no decimal made (but of a decimal comma's text).
bool isCellNumber(std::string_view& text, std::string& pointed);

// R writes a missing value as NA; spreadsheets leave the cell empty.
bool isMissing(std::string_view text);

// A field's text is a view into the file's text, which outlives its
// records: a name or a cell is copied only where it is kept, so a huge
// field costs no memory beyond the file. Only a quoted field with a
// doubled quote inside has a text of its own (`unquoted`, on the heap so
// that moving the field leaves the view valid).
struct Field {
  std::string_view text;
  std::size_t offset;
  bool quoted;
  std::unique_ptr<const std::string> unquoted = {};
};
using Record = std::vector<Field>;

// The delimiter of the first line: ',' ';' or tab, the first of them met
// outside quotes; ' ' when there is none but blanks separate its fields
// (R's write.table); ',' for a line of one field.
char detectDelimiter(std::string_view text);

// Records as RFC 4180 has them: a field in double quotes may hold the
// delimiter, line breaks and "" for a quote; unquoted fields lose their
// surrounding blanks; blank lines are passed over. With the delimiter ' ',
// any run of blanks separates two fields. The fields view `text`, which
// must outlive them.
std::vector<Record> readRecords(std::string_view text, char delimiter);
// The same records one at a time, so that a file's fields are never held
// all at once: `take` may keep what it wants of each (moving it out too).
void forEachRecord(std::string_view text, char delimiter, const std::function<void(Record&)>& take);

}  // namespace treeagree::readers::matrix_fields

#endif  // TREEAGREE_LIB_READERS_MATRIX_FIELDS_H_
