#include "readers/mega_matrix.h"

#include <algorithm>
#include <cctype>
#include <string>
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

Matrix readMegaDistances(std::string_view text, const matrix_fields::Limit& limit) {
  std::size_t p = 0;
  while (p < text.size() && isSpace(text[p])) ++p;
  if (!startsMega(text)) throw InputError{p, "a MEGA file begins with '#mega'"};
  p += 5;
  bool upper = false;
  std::size_t ntax = 0;
  bool sawFormat = false;
  std::vector<Word> names, values;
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
      const std::string command(text.substr(p + 1, end - p - 1));
      p = end + 1;
      if (lower(command).rfind("format", 0) != 0) continue;
      sawFormat = true;
      const std::string type = setting(command, "datatype");
      if (type != "distance") {
        throw InputError{open, "the MEGA file holds " + (type.empty() ? "no DataType" : "DataType=" + type) +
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
    } else {
      std::size_t e = p;
      while (e < text.size() && !isSpace(text[e]) && text[e] != '[') ++e;
      Word word{std::string(text.substr(p, e - p)), p};
      p = e;
      if (word.text[0] == '#') {
        if (!values.empty()) {
          throw InputError{word.offset, "a name after the distances began"};
        }
        word.text.erase(0, 1);
        word.offset += 1;
        if (word.text.empty()) throw InputError{word.offset, "a '#' without a name"};
        names.push_back(std::move(word));
        if (names.size() > limit.languages) {
          throw matrix_fields::tooManyLanguages(names.back().offset,
                                                "more than " + std::to_string(limit.languages), limit);
        }
      } else {
        values.push_back(std::move(word));
      }
    }
  }
  if (!sawFormat) throw InputError{0, "the MEGA file has no '!Format DataType=Distance ...;'"};
  const std::size_t n = names.size();
  if (n == 0) throw InputError{text.size(), "the MEGA file names no languages ('#name')"};
  if (ntax != 0 && ntax != n) {
    throw InputError{names.back().offset, "NTaxa=" + std::to_string(ntax) + ", but the file names " +
                                              std::to_string(n) + " languages"};
  }
  const std::size_t want = n * (n - 1) / 2;
  if (values.size() != want) {
    throw InputError{values.size() > want ? values[want].offset : text.size(),
                     "the MEGA file gives " + std::to_string(values.size()) + " distances; the " +
                         (upper ? "upper-right" : "lower-left") + " triangle of " +
                         std::to_string(n) + " languages holds " + std::to_string(want)};
  }
  Matrix m;
  for (const Word& w : names) m.languages.push_back({w.text, w.offset});
  std::size_t k = 0;
  // Lower-left: row i holds columns 0 .. i-1. Upper-right: row i holds
  // columns i+1 .. n-1, which the mirror of the lower cell stands for.
  std::vector<std::vector<std::pair<std::size_t, MatrixEntry>>> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t from = upper ? i + 1 : 0, to = upper ? n : i;
    for (std::size_t j = from; j < to; ++j) {
      Word& w = values[k++];
      if (w.text == "?") continue;
      std::optional<Decimal> value = matrix_fields::cellNumber(w.text);
      if (!value) throw InputError{w.offset, quoted(w.text) + " is not a number"};
      // Kept below the diagonal, where every reader puts a distance.
      rows[std::max(i, j)].emplace_back(std::min(i, j), MatrixEntry{w.text, *value, w.offset});
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    std::sort(rows[i].begin(), rows[i].end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [j, entry] : rows[i]) m.set(i, j, entry.text, entry.offset);
  }
  return m;
}

}  // namespace treeagree::readers
