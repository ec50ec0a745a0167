/*
 * Splits delimited text into records of fields and decides whether a field is a number, a missing
 * value or neither. detectDelimiter picks the separator from the first line, and forEachRecord
 * then walks the text once, handing over one record at a time; readRecords gathers them. Fields
 * are mostly views into the text, which must therefore outlive the records. Malformed quoting is
 * thrown as InputError with its offset.
 */
#include "readers/matrix_fields.h"

#include <array>
#include <utility>

namespace treeagree::readers::matrix_fields {

// The line feed is left out because it ends a record. The carriage return is in, so trimming also
// removes the one before a line feed.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Digits of any length pass, so a true answer does not promise that the number fits an integer
// type.
bool isUnsignedInteger(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && isBlank(text[b])) ++b;
  while (e > b && isBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}


TooManyLanguages tooManyLanguages(std::size_t offset, const std::string& count,
                                  const Limit& limit) {
  return {{offset, "the matrix has " + count + " languages; " + std::string(limit.holder) +
                      " at most " + std::to_string(limit.languages) +
                       (limit.advice.empty() ? "" : " (" + std::string(limit.advice) + ")")}};
}

std::optional<Decimal> cellNumber(std::string& text) {
  if (std::optional<Decimal> value = parseDecimal(text)) return value;
  const std::size_t comma = text.find(',');
  // Exactly one comma and no point: "0,25" is tried as "0.25", while "1,234.5" and "1,2,3" are
  // refused. `text` is changed only when the result parses.
  if (comma == std::string::npos || text.find(',', comma + 1) != std::string::npos ||
      text.find('.') != std::string::npos) {
    return std::nullopt;
  }
  std::string pointed = text;
  pointed[comma] = '.';
  std::optional<Decimal> value = parseDecimal(pointed);
  if (value) text = std::move(pointed);
  return value;
}

std::optional<Decimal> cellNumber(std::string_view& text, std::string& pointed) {
  if (std::optional<Decimal> value = parseDecimal(text)) return value;
  // Only a text that may be one (a comma and no point) is copied.
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos ||
      text.find('.') != std::string_view::npos) {
    return std::nullopt;
  }
  pointed.assign(text);
  std::optional<Decimal> value = cellNumber(pointed);
  // From here `text` views `pointed`, so the caller must keep that string alive and unchanged
  // while it uses the view.
  if (value) text = pointed;
  return value;
}

bool isCellNumber(std::string_view& text, std::string& pointed) {
  return isDecimal(text) || cellNumber(text, pointed).has_value();
}

// The match is exact: "na" or a text with blanks around it does not count as missing.
bool isMissing(std::string_view text) { return text.empty() || text == "NA"; }

char detectDelimiter(std::string_view text) {
  std::array<std::size_t, 3> seen{};
  const char kDelimiters[] = {',', ';', '\t'};
  bool inQuotes = false;
  for (char c : text) {
    if (c == '"') inQuotes = !inQuotes;
    if (inQuotes) continue;
    if (c == '\n') break;
    for (std::size_t k = 0; k < 3; ++k) {
      if (c == kDelimiters[k]) ++seen[k];
    }
  }
  // Order decides, not frequency: a first line "a;b;c,d" gives the comma, though semicolons are
  // more numerous.
  for (std::size_t k = 0; k < 3; ++k) {
    if (seen[k] > 0) return kDelimiters[k];
  }
  // No delimiter: blanks between fields outside quotes make a file of
  // blank-separated fields, as R's write.table writes by default.
  inQuotes = false;
  // A blank counts as a separator only once another field follows it, so a single name with blanks
  // before or after it still gives the comma.
  bool field = false, gap = false;
  for (char c : text) {
    if (c == '\n' && !inQuotes) break;
    if (c == '"') inQuotes = !inQuotes;
    if (inQuotes) {
      field = true;
      continue;
    }
    if (isBlank(c)) {
      if (field) gap = true;
    } else if (c != '\r') {
      if (gap) return ' ';
      field = true;
    }
  }
  return ',';
}

void forEachRecord(std::string_view text, char delimiter, const std::function<void(Record&)>& take) {
  const bool blanks = delimiter == ' ';
  // With a tab as delimiter, tabs must not be skipped as blanks, or the empty middle field of
  // "a\t\tb" would vanish.
  auto blank = [delimiter, blanks](char c) { return (blanks || c != delimiter) && isBlank(c); };
  // Where an unquoted field ends: at the delimiter, or at a blank when
  // blanks separate the fields; and at the end of its line.
  auto ends = [delimiter, blanks](char c) {
    return c == '\n' || (blanks ? isBlank(c) : c == delimiter);
  };
  std::size_t pos = 0;
  // One record serves every line and is cleared for the next, so a callback must move or copy out
  // what it keeps.
  Record record;
  while (pos < text.size()) {
    record.clear();
    for (;;) {
      while (pos < text.size() && blank(text[pos])) ++pos;
      Field cell{{}, pos, false};
      if (pos < text.size() && text[pos] == '"') {
        const std::size_t open = pos;
        // A quoted field with no doubled quote inside is the text between
        // its quotes, viewed; only one with "" is made anew.
        const std::size_t close = text.find('"', open + 1);
        if (close == std::string_view::npos) throw InputError{open, "a quoted field is not closed"};
        if (close + 1 < text.size() && text[close + 1] == '"') {
          std::optional<std::string> field = unquote(text, open, text.size(), pos);
          if (!field) throw InputError{open, "a quoted field is not closed"};
          // The string lives on the heap so that moving the field into the record leaves its
          // characters in place and the view on them valid.
          cell.unquoted = std::make_unique<const std::string>(std::move(*field));
          cell.text = *cell.unquoted;
        } else {
          cell.text = text.substr(open + 1, close - open - 1);
          pos = close + 1;
        }
        cell.offset = open + 1;
        cell.quoted = true;
        // When blanks separate fields, at least one must follow the closing quote: "a" b is two
        // fields, "a"b an error. With another delimiter both are errors.
        const std::size_t closed = pos;
        while (pos < text.size() && blank(text[pos])) ++pos;
        if (pos < text.size() && text[pos] != delimiter && text[pos] != '\n' &&
            !(blanks && pos > closed)) {
          throw InputError{pos, "text after the closing quote of a field"};
        }
        record.push_back(std::move(cell));
      } else {
        std::size_t end = pos;
        while (end < text.size() && !ends(text[end])) ++end;
        cell.text = trimmed(text.substr(pos, end - pos));
        record.push_back(std::move(cell));
        pos = end;
      }
      // Blanks at the end of a line add no field in this mode, whereas "a,b," ends with an empty
      // third one.
      if (blanks) {
        while (pos < text.size() && blank(text[pos])) ++pos;
        if (pos < text.size() && text[pos] != '\n') continue;
      } else if (pos < text.size() && text[pos] == delimiter) {
        ++pos;
        continue;
      }
      if (pos < text.size()) ++pos;  // the line feed
      break;
    }
    // A line of blanks yields one empty unquoted field and is dropped; a line holding only "" or a
    // lone comma is passed on.
    const bool blankLine = record.size() == 1 && record[0].text.empty() && !record[0].quoted;
    if (!blankLine) take(record);
  }
}

std::vector<Record> readRecords(std::string_view text, char delimiter) {
  std::vector<Record> records;
  forEachRecord(text, delimiter, [&records](Record& r) { records.push_back(std::move(r)); });
  return records;
}

}  // namespace treeagree::readers::matrix_fields
