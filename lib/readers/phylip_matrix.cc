#include "readers/phylip_matrix.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace treeagree::readers {
namespace {

using matrix_fields::isBlank;
using matrix_fields::isUnsignedInteger;
using matrix_fields::Limit;
using matrix_fields::tooManyLanguages;
using matrix_fields::trimmed;

// PHYLIP's own layout gives a name the first 10 columns of its row.
constexpr std::size_t kStrictNameColumns = 10;

struct Span {
  std::size_t begin;
  std::size_t end;
};

enum class NameLayout { kRelaxed, kStrict };
enum class Shape { kSquare, kLower, kLowerWithDiagonal };

const char* shapeName(Shape shape) {
  switch (shape) {
    case Shape::kSquare:
      return "a square matrix";
    case Shape::kLower:
      return "a lower-triangular matrix";
    case Shape::kLowerWithDiagonal:
      return "a lower-triangular matrix with its diagonal";
  }
  return "";
}

// One reading of the rows under a guess of name layout and shape. A row
// starts on a new line with its name; its values may run on over further
// lines, and the next row starts on the line after its last value.
class PhylipRows {
 public:
  PhylipRows(std::string_view text, std::vector<Span> lines, std::size_t firstRow,
             std::size_t count, NameLayout layout, Shape shape)
      : text_(text),
        lines_(std::move(lines)),
        line_(firstRow),
        count_(count),
        layout_(layout),
        shape_(shape) {}

  // Whether a strict name holds a word that reads as a number: the mark of
  // relaxed rows read with the wrong layout, whose errors would only mislead.
  bool implausible() const { return implausible_; }

  std::variant<Matrix, InputError> read() {
    try {
      // Rows and cells are made as they are read: a count in the first
      // line that the file does not bear out costs no memory.
      Matrix m;
      for (std::size_t i = 0; i < count_; ++i) readRow(m, i);
      skipBlankLines();
      if (line_ < lines_.size()) {
        fail(firstNonBlank(lines_[line_]),
             "text after the last of the " + std::to_string(count_) + " rows of the matrix");
      }
      return m;
    } catch (const InputError& e) {
      return e;
    }
  }

 private:
  [[noreturn]] void fail(std::size_t offset, std::string message) {
    throw InputError{offset, std::move(message)};
  }

  std::size_t firstNonBlank(Span line) const {
    std::size_t p = line.begin;
    while (p < line.end && isBlank(text_[p])) ++p;
    return p;
  }

  void skipBlankLines() {
    while (line_ < lines_.size() && firstNonBlank(lines_[line_]) == lines_[line_].end) ++line_;
  }

  // The next token on the current line from `pos_`, if any.
  std::optional<Span> tokenOnLine() {
    std::size_t end = lines_[line_].end;
    while (pos_ < end && isBlank(text_[pos_])) ++pos_;
    if (pos_ == end) return std::nullopt;
    std::size_t b = pos_;
    while (pos_ < end && !isBlank(text_[pos_])) ++pos_;
    return Span{b, pos_};
  }

  std::string_view at(Span s) const { return text_.substr(s.begin, s.end - s.begin); }

  void readRow(Matrix& m, std::size_t i) {
    skipBlankLines();
    if (line_ == lines_.size()) {
      fail(text_.size(), "the matrix ends after " + std::to_string(i) + " of its " +
                             std::to_string(count_) + " rows");
    }
    Span line = lines_[line_];
    Language language;
    if (layout_ == NameLayout::kRelaxed) {
      pos_ = line.begin;
      Span name = *tokenOnLine();
      language = {std::string(at(name)), name.begin};
    } else {
      std::size_t nameEnd = std::min(line.begin + kStrictNameColumns, line.end);
      std::string_view field = text_.substr(line.begin, nameEnd - line.begin);
      std::string_view name = trimmed(field);
      if (name.empty()) fail(line.begin, "a row without a name in columns 1-10");
      for (std::size_t b = 0; b < name.size();) {
        std::size_t e = b;
        while (e < name.size() && !isBlank(name[e])) ++e;
        if (b > 0 && parseDecimal(name.substr(b, e - b))) implausible_ = true;
        b = e;
        while (b < name.size() && isBlank(name[b])) ++b;
      }
      language = {std::string(name),
                  line.begin + static_cast<std::size_t>(name.data() - field.data())};
      pos_ = nameEnd;
    }
    const std::size_t need = shape_ == Shape::kSquare  ? count_
                             : shape_ == Shape::kLower ? i
                                                       : i + 1;
    for (std::size_t j = 0; j < need; ++j) {
      std::optional<Span> token = tokenOnLine();
      bool continued = false;
      while (!token) {
        ++line_;
        if (line_ == lines_.size()) {
          fail(text_.size(), "the matrix ends inside the row of " + quoted(language.name) +
                                 ", after " + std::to_string(j) + " of its " +
                                 std::to_string(need) + " values");
        }
        pos_ = lines_[line_].begin;
        token = tokenOnLine();
        continued = true;
      }
      std::optional<Decimal> value = parseDecimal(at(*token));
      if (!value) {
        if (continued) {
          fail(token->begin, "the row of " + quoted(language.name) + " has " + std::to_string(j) +
                                 " values, but " + shapeName(shape_) + " of " +
                                 std::to_string(count_) + " languages needs " +
                                 std::to_string(need));
        }
        fail(token->begin, quoted(at(*token)) + " is not a number");
      }
      if (j < i || shape_ == Shape::kSquare) {
        m.set(i, j, at(*token), token->begin);
      }
    }
    if (std::optional<Span> extra = tokenOnLine()) {
      fail(extra->begin, "the row of " + quoted(language.name) + " has more than the " +
                             std::to_string(need) + " values of " + shapeName(shape_) + " of " +
                             std::to_string(count_) + " languages");
    }
    m.languages.push_back(std::move(language));
    ++line_;
  }

  std::string_view text_;
  std::vector<Span> lines_;
  std::size_t line_;
  std::size_t pos_ = 0;
  std::size_t count_;
  NameLayout layout_;
  Shape shape_;
  bool implausible_ = false;
};

}  // namespace

Matrix readPhylip(std::string_view text, const Limit& limit) {
  std::vector<Span> lines;
  for (std::size_t b = 0; b <= text.size();) {
    std::size_t e = text.find('\n', b);
    if (e == std::string_view::npos) e = text.size();
    lines.push_back({b, e});
    b = e + 1;
  }
  std::size_t header = 0;
  while (
      header < lines.size() &&
      trimmed(text.substr(lines[header].begin, lines[header].end - lines[header].begin)).empty()) {
    ++header;
  }
  if (header == lines.size()) throw InputError{0, "the matrix file is empty"};
  std::string_view line = text.substr(lines[header].begin, lines[header].end - lines[header].begin);
  std::string_view count = trimmed(line);
  std::size_t countOffset =
      lines[header].begin + static_cast<std::size_t>(count.data() - line.data());
  if (!isUnsignedInteger(count)) {
    throw InputError{countOffset,
                     "the first line of a PHYLIP matrix holds only the number of languages"};
  }
  std::string_view digits = count.substr(std::min(count.find_first_not_of('0'), count.size()));
  const std::size_t n = digits.size() > 18 ? SIZE_MAX
                        : digits.empty()   ? 0
                                           : std::stoull(std::string(digits));
  if (n > limit.languages) throw tooManyLanguages(countOffset, std::string(digits), limit);
  if (n == 0) throw InputError{countOffset, "the matrix has no languages"};

  // Every combination of name layout and shape is tried; the totals of the
  // three shapes differ, so at most one shape fits a given layout. Relaxed
  // names come first: strict names only matter when a name holds a blank or
  // runs into its first value. When none fits, the error shown is the one
  // found furthest into the file by a plausible reading.
  std::optional<InputError> blamed;
  bool blamedPlausible = false;
  for (NameLayout layout : {NameLayout::kRelaxed, NameLayout::kStrict}) {
    for (Shape shape : {Shape::kSquare, Shape::kLower, Shape::kLowerWithDiagonal}) {
      PhylipRows rows(text, lines, header + 1, n, layout, shape);
      auto result = rows.read();
      if (auto* m = std::get_if<Matrix>(&result)) return std::move(*m);
      InputError& e = std::get<InputError>(result);
      const bool plausible = !rows.implausible();
      if (!blamed || (plausible && !blamedPlausible) ||
          (plausible == blamedPlausible && e.offset > blamed->offset)) {
        blamed = std::move(e);
        blamedPlausible = plausible;
      }
    }
  }
  throw *blamed;
}

}  // namespace treeagree::readers
