#include "readers/mega_matrix.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

namespace treeagree::readers {
namespace {

using matrix_fields::isBlank;

bool isSpace(char c) { return isBlank(c) || c == '\n'; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A word of the file outside comments: its text and where it begins.
struct Word {
  std::string text;
  std::size_t offset;
};

// The value of `key=value` in a command's text (any case), "" when absent.
std::string setting(const std::string& command, const std::string& key) {
  const std::string text = lower(command);
  const std::size_t at = text.find(key + "=");
  if (at == std::string::npos) return "";
  std::size_t e = at + key.size() + 1;
  const std::size_t b = e;
  while (e < text.size() && !isSpace(text[e]) && text[e] != ';') ++e;
  return text.substr(b, e - b);
}

}  // namespace

bool startsMega(std::string_view text) {
  std::size_t p = 0;
  while (p < text.size() && isSpace(text[p])) ++p;
  return lower(text.substr(p, 5)) == "#mega";
}

namespace {

// The words of the file from `p` on, outside comments and commands:
// `command(open, text)` for each command "!...;" (its text without the '!'
// and the ';'), `word(offset, text)` for each other word.
template <class Command, class Word>
void scanMega(std::string_view text, std::size_t p, Command&& command, Word&& word) {
  while (p < text.size()) {
    const char c = text[p];
    if (isSpace(c)) {
      ++p;
    } else if (c == '[') {
      // Comments (the row and column numbers MEGA writes) may nest.
      const std::size_t open = p;
      int depth = 0;
      do {
        if (text[p] == '[') ++depth;
        if (text[p] == ']') --depth;
        ++p;
      } while (p < text.size() && depth > 0);
      if (depth > 0) throw InputError{open, "a comment '[' is not closed by ']'"};
    } else if (c == '!') {
      const std::size_t open = p;
      const std::size_t end = text.find(';', p);
      if (end == std::string_view::npos) throw InputError{open, "a command '!' is not ended by ';'"};
      command(open, text.substr(p + 1, end - p - 1));
      p = end + 1;
    } else {
      std::size_t e = p;
      while (e < text.size() && !isSpace(text[e]) && text[e] != '[') ++e;
      word(p, text.substr(p, e - p));
      p = e;
    }
  }
}

}  // namespace

Matrix readMegaDistances(std::string_view text, const matrix_fields::Limit& limit) {
  std::size_t p = 0;
  while (p < text.size() && isSpace(text[p])) ++p;
  if (!startsMega(text)) throw InputError{p, "a MEGA file begins with '#mega'"};
  p += 5;
  bool upper = false;
  std::size_t ntax = 0;
  bool sawFormat = false;
  // The file is read twice: once for its commands, names and the count of
  // its distances, which every check of its layout needs before the first
  // distance is taken; then for the distances, each made a cell as it is
  // read. No word is held but the names.
  std::vector<Word> names;
  std::size_t values = 0;
  std::size_t firstValue = 0;  // where the distances begin
  std::size_t want = 0;        // n(n - 1)/2, once the distances begin
  std::size_t beyond = 0;      // where the distance after those begins, if any
  scanMega(
      text, p,
      [&](std::size_t open, std::string_view body) {
        const std::string command(body);
        if (lower(command).rfind("format", 0) != 0) return;
        sawFormat = true;
        const std::string type = setting(command, "datatype");
        if (type != "distance") {
          throw InputError{open, "the MEGA file holds " +
                                     (type.empty() ? "no DataType" : "DataType=" + type) +
                                     ", not DataType=Distance"};
        }
        const std::string layout = setting(command, "dataformat");
        if (layout == "upperright") {
          upper = true;
        } else if (!layout.empty() && layout != "lowerleft") {
          throw InputError{open, "DataFormat=" + layout + " is not MEGA's LowerLeft or UpperRight"};
        }
        const std::string count = setting(command, "ntaxa");
        if (!count.empty()) {
          if (!matrix_fields::isUnsignedInteger(count) || count.size() > 9) {
            throw InputError{open, "NTaxa=" + count + " is not a number of languages"};
          }
          ntax = std::stoul(count);
        }
      },
      [&](std::size_t at, std::string_view w) {
        if (w[0] == '#') {
          if (values != 0) throw InputError{at, "a name after the distances began"};
          if (w.size() == 1) throw InputError{at + 1, "a '#' without a name"};
          names.push_back({std::string(w.substr(1)), at + 1});
          if (names.size() > limit.languages) {
            throw matrix_fields::tooManyLanguages(names.back().offset,
                                                  "more than " + std::to_string(limit.languages),
                                                  limit);
          }
          return;
        }
        // No name comes after the first distance: the count is known.
        if (values == 0) {
          firstValue = at;
          want = names.size() * (names.size() - (names.empty() ? 0 : 1)) / 2;
        }
        if (values == want) beyond = at;
        ++values;
      });
  if (!sawFormat) throw InputError{0, "the MEGA file has no '!Format DataType=Distance ...;'"};
  const std::size_t n = names.size();
  if (n == 0) throw InputError{text.size(), "the MEGA file names no languages ('#name')"};
  if (ntax != 0 && ntax != n) {
    throw InputError{names.back().offset, "NTaxa=" + std::to_string(ntax) + ", but the file names " +
                                              std::to_string(n) + " languages"};
  }
  want = n * (n - 1) / 2;
  if (values != want) {
    throw InputError{values > want ? beyond : text.size(),
                     "the MEGA file gives " + std::to_string(values) + " distances; the " +
                         (upper ? "upper-right" : "lower-left") + " triangle of " +
                         std::to_string(n) + " languages holds " + std::to_string(want)};
  }
  Matrix m;
  for (Word& w : names) m.languages.push_back({std::move(w.text), w.offset});
  std::vector<Word>().swap(names);
  // Lower-left: row i holds columns 0 .. i-1, each row by rising column.
  // Upper-right: row i holds columns i+1 .. n-1, which the mirror of the
  // lower cell stands for: row j then takes its columns one at a time, by
  // rising column too. Either way a cell joins its row at its end.
  std::size_t i = upper ? 0 : 1, j = upper ? 1 : 0;
  std::string cell;
  if (values != 0) {
    scanMega(
        text, firstValue, [](std::size_t, std::string_view) {},
        [&](std::size_t at, std::string_view w) {
          const std::size_t row = i, column = j;
          // The next cell's place.
          if (++j == (upper ? n : i)) {
            ++i;
            j = upper ? i + 1 : 0;
          }
          if (w == "?") return;
          cell.assign(w);
          if (!matrix_fields::cellNumber(cell)) throw InputError{at, quoted(cell) + " is not a number"};
          // Kept below the diagonal, where every reader puts a distance.
          m.set(std::max(row, column), std::min(row, column), cell, at);
        });
  }
  return m;
}

}  // namespace treeagree::readers
