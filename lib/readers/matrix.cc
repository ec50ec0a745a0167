#include "readers/matrix.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>
#include <variant>

#include "readers/encoding.h"
#include "readers/matrix_fields.h"
#include "readers/mega_matrix.h"
#include "readers/pair_list.h"
#include "readers/nexus.h"

namespace treeagree::readers {
namespace {

using matrix_fields::cellNumber;
using matrix_fields::isBlank;
using matrix_fields::isMissing;
using matrix_fields::isUnsignedInteger;
using matrix_fields::Limit;
using matrix_fields::tooManyLanguages;
using matrix_fields::trimmed;

// ---------------------------------------------------------------- PHYLIP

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

// ---------------------------------------------------------------- CSV

using Cell = matrix_fields::Field;
using matrix_fields::Record;

Matrix readCsv(std::string_view text, const Limit& limit) {
  const std::vector<Record> records =
      matrix_fields::readRecords(text, matrix_fields::detectDelimiter(text));
  if (records.empty()) throw InputError{0, "the matrix file is empty"};
  // Spreadsheets leave empty cells after the last name.
  Record header = records[0];
  while (header.size() > 1 && header.back().text.empty() && !header.back().quoted) {
    header.pop_back();
  }
  const std::size_t rows = records.size() - 1;
  if (rows == 0) throw InputError{text.size(), "the matrix has a header but no rows"};

  // The names: the header row, less its first cell when that is a corner
  // above the row names (empty, or a label such as "language", which shows
  // in there being one row fewer than header cells). Rows begin with their
  // name (which may be left empty) below a corner, or when the first cell
  // is no number.
  const std::string& firstCell = records[1][0].text;
  const bool looksNamed = !firstCell.empty() && !parseDecimal(firstCell).has_value();
  const bool corner = header[0].text.empty() || (looksNamed && rows + 1 == header.size());
  const bool rowsNamed = corner || looksNamed;
  Matrix m;
  for (std::size_t k = corner ? 1 : 0; k < header.size(); ++k) {
    if (header[k].text.empty()) {
      throw InputError{header[k].offset, "column " + std::to_string(k + 1) + " has no name"};
    }
    m.languages.push_back({header[k].text, header[k].offset});
  }
  const std::size_t n = m.languages.size();
  if (n > limit.languages) throw tooManyLanguages(header[0].offset, std::to_string(n), limit);
  if (n == 0) throw InputError{header[0].offset, "the matrix has no languages"};
  if (rows > n) {
    throw InputError{records[n + 1][0].offset, "the matrix has more rows than its " +
                                                   std::to_string(n) +
                                                   (n == 1 ? " language" : " languages")};
  }
  if (rows < n) {
    throw InputError{text.size(), "the matrix has only " + std::to_string(rows) +
                                      (rows == 1 ? " row" : " rows") + " for its " +
                                      std::to_string(n) + " languages"};
  }
  for (std::size_t i = 0; i < n; ++i) {
    const Record& record = records[i + 1];
    std::size_t first = 0;
    if (rowsNamed) {
      if (!record[0].text.empty() && record[0].text != m.languages[i].name) {
        throw InputError{record[0].offset, "row " + std::to_string(i + 1) + " is named " +
                                               quoted(record[0].text) + ", but language " +
                                               std::to_string(i + 1) + " of the header is " +
                                               quoted(m.languages[i].name)};
      }
      first = 1;
    }
    for (std::size_t k = first; k < record.size(); ++k) {
      Cell cell = record[k];
      if (isMissing(cell.text) && !cell.quoted) continue;
      const std::size_t j = k - first;
      if (j >= n) {
        throw InputError{cell.offset, "row " + std::to_string(i + 1) + " has more than " +
                                          std::to_string(n) + " values"};
      }
      std::optional<Decimal> value = cellNumber(cell.text);
      if (!value) throw InputError{cell.offset, quoted(cell.text) + " is not a number"};
      m.set(i, j, cell.text, cell.offset);
    }
  }
  return m;
}


// ---------------------------------------------------------------- NEXUS

struct NexusCommand {
  std::size_t begin;  // the first byte of the command
  std::size_t end;    // its ';'
};

// The commands of a NEXUS file (after "#NEXUS"), each up to its ';' outside
// quotes and comments.
std::vector<NexusCommand> nexusCommands(std::string_view text, std::size_t p) {
  std::vector<NexusCommand> commands;
  for (;;) {
    while (p < text.size() && (isBlank(text[p]) || text[p] == '\n')) ++p;
    if (p < text.size() && text[p] == '[') {
      std::optional<std::size_t> close = nexus::commentEnd(text, p);
      if (!close) throw InputError{p, "a comment '[' is not closed by ']'"};
      p = *close;
      continue;
    }
    if (p == text.size()) return commands;
    const std::size_t begin = p;
    bool quote = false;
    for (;; ++p) {
      if (p == text.size()) throw InputError{begin, "the file ends inside a command that has no ';'"};
      const char c = text[p];
      if (quote) {
        if (c == '\'') quote = false;
      } else if (c == '\'') {
        quote = true;
      } else if (c == '[') {
        std::optional<std::size_t> close = nexus::commentEnd(text, p);
        if (!close) throw InputError{p, "a comment '[' is not closed by ']'"};
        p = *close - 1;
      } else if (c == ';') {
        break;
      }
    }
    commands.push_back({begin, p});
    ++p;
  }
}

// The value of NAME=VALUE among the tokens of a command, in lower case.
std::optional<std::string> nexusSetting(const nexus::Tokens& tokens,
                                        std::string_view name, std::size_t* offset = nullptr) {
  for (std::size_t k = 0; k + 2 < tokens.size(); ++k) {
    if (nexus::lower(tokens.text(k)) == name && tokens.text(k + 1) == "=") {
      if (offset != nullptr) *offset = tokens[k + 2].offset;
      return nexus::lower(tokens.text(k + 2));
    }
  }
  return std::nullopt;
}

bool nexusFlag(const nexus::Tokens& tokens, std::string_view name) {
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    if (!tokens[k].quoted && nexus::lower(tokens.text(k)) == name) return true;
  }
  return false;
}

// The DISTANCES block: FORMAT TRIANGLE=LOWER|UPPER|BOTH, DIAGONAL or
// NODIAGONAL, LABELS or NOLABELS, MISSING=c; the names from the rows'
// labels, the block's own TAXLABELS or the TAXA block.
Matrix readNexusDistances(std::string_view text, const Limit& limit) {
  std::size_t after = 0;
  if (!nexus::startsNexus(text, &after)) {
    throw InputError{0, "the file does not begin with '#NEXUS', as a NEXUS file does"};
  }
  std::string block;
  std::vector<std::string> taxa;
  std::vector<std::size_t> taxaOffsets;
  std::optional<std::size_t> ntax;
  std::size_t ntaxOffset = 0;
  enum class Triangle { kLower, kUpper, kBoth } triangle = Triangle::kLower;
  bool diagonal = true;
  bool labels = true;
  std::string missing = "?";
  bool sawDistances = false;
  for (const NexusCommand& c : nexusCommands(text, after)) {
    // The keyword (and a block's name) first: commands of other blocks and
    // the MATRIX command, whose values are read as words of their own below,
    // make no tokens of the rest.
    nexus::Tokens words = nexus::tokenize(text, c.begin, c.end, false, 2);
    if (words.empty()) continue;
    const std::string word = nexus::lower(words.text(0));
    if (word == "begin") {
      block = words.size() > 1 ? nexus::lower(words.text(1)) : "";
      if (block == "distances") sawDistances = true;
      continue;
    }
    if (word == "end" || word == "endblock") {
      block.clear();
      continue;
    }
    if (block != "taxa" && block != "distances") continue;
    if (word != "matrix") {
      words = nexus::tokenize(text, c.begin, c.end, false, nexus::kMaxCommandWords + 1);
      if (words.size() > nexus::kMaxCommandWords) {
        throw InputError{words.back().offset,
                         quoted(words.text(0)) + " holds more than " +
                             std::to_string(nexus::kMaxCommandWords) +
                             " words, more than a command may have here"};
      }
    }
    if (word == "dimensions") {
      std::size_t offset = words[0].offset;
      std::optional<std::string> n = nexusSetting(words, "ntax", &offset);
      if (!n) n = nexusSetting(words, "newtaxa", &offset);
      if (!n) continue;
      if (!isUnsignedInteger(*n)) {
        throw InputError{offset, "NTAX=" + quoted(*n) + " is not a number of languages"};
      }
      const std::string digits = n->substr(std::min(n->find_first_not_of('0'), n->size()));
      if (digits.empty()) throw InputError{offset, "NTAX=0: the matrix has no languages"};
      if (digits.size() > 18 || std::stoull(digits) > limit.languages) {
        throw tooManyLanguages(offset, digits, limit);
      }
      ntax = std::stoull(digits);
      ntaxOffset = offset;
    } else if (word == "taxlabels") {
      taxa.clear();
      taxaOffsets.clear();
      for (std::size_t k = 1; k < words.size(); ++k) {
        taxa.push_back(words.text(k));
        taxaOffsets.push_back(words[k].offset);
      }
    } else if (block == "distances" && word == "format") {
      if (std::optional<std::string> t = nexusSetting(words, "triangle")) {
        if (*t == "lower") {
          triangle = Triangle::kLower;
        } else if (*t == "upper") {
          triangle = Triangle::kUpper;
        } else if (*t == "both") {
          triangle = Triangle::kBoth;
        } else {
          throw InputError{words[0].offset, "TRIANGLE=" + quoted(*t) + " is not LOWER, UPPER or BOTH"};
        }
      }
      if (nexusFlag(words, "nodiagonal")) diagonal = false;
      if (nexusFlag(words, "diagonal")) diagonal = true;
      if (nexusFlag(words, "nolabels")) labels = false;
      if (nexusFlag(words, "labels")) labels = true;
      if (std::optional<std::string> m = nexusSetting(words, "missing")) missing = *m;
    } else if (block == "distances" && word == "matrix") {
      // The values are whitespace-separated words; the '-' of 1.5e-3 is part
      // of its number, not NEXUS punctuation.
      nexus::Tokens cells =
          nexus::tokenize(text, words[0].offset + words.raw(0).size(), c.end, true);
      const std::size_t n = ntax ? *ntax : taxa.size();
      if (n == 0) {
        throw InputError{words[0].offset,
                         "the DISTANCES block gives no number of languages (DIMENSIONS NTAX=n) "
                         "and no TAXLABELS"};
      }
      if (!labels && taxa.size() != n) {
        throw InputError{words[0].offset, "a matrix without labels needs the " + std::to_string(n) +
                                              " names of TAXLABELS"};
      }
      // The count of words is known from the format: checked before any
      // cell is made, so an NTAX the matrix does not bear out costs nothing,
      // and the rows below cannot run out of words.
      const std::size_t triangleCells = diagonal ? n * (n + 1) / 2 : n * (n - 1) / 2;
      const std::size_t need =
          (labels ? n : 0) + (triangle == Triangle::kBoth ? n * n : triangleCells);
      if (cells.size() < need) {
        throw InputError{c.end, "the matrix holds " + std::to_string(cells.size()) +
                                    " words, but " + std::to_string(n) +
                                    " languages in this FORMAT need " + std::to_string(need) +
                                    "; is the FORMAT of the block right (TRIANGLE, DIAGONAL, "
                                    "LABELS)?"};
      }
      Matrix m;
      std::size_t k = 0;
      for (std::size_t i = 0; i < n; ++i) {
        if (labels) {
          m.languages.push_back({cells.text(k), cells[k].offset});
          ++k;
        } else {
          m.languages.push_back({taxa[i], taxaOffsets[i]});
        }
        std::size_t from = 0;
        std::size_t to = n;  // the columns of row i, [from, to)
        if (triangle == Triangle::kLower) to = diagonal ? i + 1 : i;
        if (triangle == Triangle::kUpper) from = diagonal ? i : i + 1;
        for (std::size_t j = from; j < to; ++j) {
          const nexus::Token& cell = cells[k];
          const std::string_view raw = cells.raw(k++);
          if (nexus::lower(raw) == missing) continue;
          std::optional<Decimal> value = parseDecimal(raw);
          if (!value) {
            throw InputError{cell.offset, quoted(raw) + " is not a number" +
                                              (labels ? "; is the FORMAT of the block right "
                                                        "(TRIANGLE, DIAGONAL, LABELS)?"
                                                      : "")};
          }
          m.set(i, j, raw, cell.offset);
        }
      }
      if (k < cells.size()) {
        throw InputError{cells[k].offset, "text after the last of the " + std::to_string(n) +
                                              " rows of the matrix; is the FORMAT of the block "
                                              "right (TRIANGLE, DIAGONAL, LABELS)?"};
      }
      if (n > limit.languages) throw tooManyLanguages(ntaxOffset, std::to_string(n), limit);
      return m;
    }
  }
  throw InputError{0, sawDistances ? "the DISTANCES block has no MATRIX"
                                   : "the NEXUS file has no DISTANCES block to read a matrix from"};
}

}  // namespace

const char* matrixFormatName(MatrixFormat format) {
  switch (format) {
    case MatrixFormat::kPhylip:
      return "phylip";
    case MatrixFormat::kCsv:
      return "csv";
    case MatrixFormat::kNexus:
      return "nexus";
    case MatrixFormat::kMega:
      return "mega";
    case MatrixFormat::kLong:
      return "long";
  }
  return "";
}

std::optional<MatrixFormat> matrixFormatNamed(std::string_view name) {
  for (MatrixFormat f : {MatrixFormat::kPhylip, MatrixFormat::kCsv, MatrixFormat::kNexus,
                         MatrixFormat::kMega, MatrixFormat::kLong}) {
    if (name == matrixFormatName(f)) return f;
  }
  return std::nullopt;
}

MatrixFormat detectMatrixFormat(std::string_view text) {
  if (nexus::startsNexus(text)) return MatrixFormat::kNexus;
  if (startsMega(text)) return MatrixFormat::kMega;
  if (looksLikePairList(text)) return MatrixFormat::kLong;
  std::size_t p = 0;
  while (p < text.size() && (isBlank(text[p]) || text[p] == '\n')) ++p;
  std::size_t e = p;
  while (e < text.size() && !isBlank(text[e]) && text[e] != '\n') ++e;
  return isUnsignedInteger(text.substr(p, e - p)) ? MatrixFormat::kPhylip : MatrixFormat::kCsv;
}

Matrix readMatrix(const SourceText& source, MatrixFormat format, std::size_t maxLanguages,
                  std::string_view holder, std::string_view advice) {
  const Limit limit{maxLanguages, holder, advice};
  switch (format) {
    case MatrixFormat::kPhylip:
      return readPhylip(source.text(), limit);
    case MatrixFormat::kCsv:
      return readCsv(source.text(), limit);
    case MatrixFormat::kMega:
      return readMegaDistances(source.text(), limit);
    case MatrixFormat::kLong:
      return readPairList(source.text(), limit);
    case MatrixFormat::kNexus:
      break;
  }
  return readNexusDistances(source.text(), limit);
}

bool looksLikeTree(std::string_view text) {
  std::size_t p = 0;
  while (p < text.size() && (isBlank(text[p]) || text[p] == '\n')) ++p;
  if (p < text.size() && text[p] == '(') return true;
  if (!nexus::startsNexus(text)) return false;
  std::string lower(text.substr(0, std::min<std::size_t>(text.size(), 1 << 20)));
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("begin trees") != std::string::npos &&
         lower.find("begin distances") == std::string::npos;
}

Matrix readMatrixFile(const SourceText& source, std::optional<MatrixFormat> format,
                      std::size_t maxLanguages, std::string_view holder,
                      std::string_view formatOption, std::string_view advice) {
  const std::string_view text = source.text();
  if (!format && looksLikeTree(text)) {
    throw InputError{0,
                     "the matrix file holds a tree, not a distance matrix: were the two files "
                     "swapped? (--matrix takes the distances, --tree the tree)"};
  }
  const MatrixFormat used = format.value_or(detectMatrixFormat(text));
  try {
    return readMatrix(source, used, maxLanguages, holder, advice);
  } catch (const matrix_fields::TooManyLanguages&) {
    throw;
  } catch (InputError& e) {
    // CSV is what a file is read as when nothing marks it as another
    // format, so a layout not known here ends up as a CSV error that
    // names a symptom, not the cause.
    if (!format && used == MatrixFormat::kCsv) {
      e.message += " (the file was read as CSV, for want of a sign of another format; the "
                   "formats read are phylip, csv (also blank-separated, as R's write.table "
                   "writes), nexus, mega and long (a list of 'from to distance' lines): name "
                   "one with " +
                   std::string(formatOption) + " FORMAT)";
    }
    // Bytes that are not UTF-8 show in messages as replacement characters;
    // the note names the likely encoding and the conversion.
    const std::size_t at = firstNonUtf8(text);
    if (at != std::string_view::npos || text.find('\0') != std::string_view::npos) {
      const SourceText::Position p = source.position(at == std::string_view::npos ? 0 : at);
      e.message += "; " + notUtf8Note(text, "line " + std::to_string(p.line) + ", column " +
                                                std::to_string(p.column));
    }
    throw;
  }
}

const MatrixCell* Matrix::find(std::size_t i, std::size_t j) const {
  if (i >= rows.size()) return nullptr;
  const std::vector<MatrixCell>& row = rows[i].cells_;
  auto at = std::lower_bound(row.begin(), row.end(), j,
                             [](const MatrixCell& c, std::size_t column) { return c.column < column; });
  return at != row.end() && at->column == j ? &*at : nullptr;
}

std::string_view Matrix::text(std::size_t i, std::size_t j) const {
  const MatrixCell* c = find(i, j);
  if (c == nullptr) return {};
  return rows[i].text(static_cast<std::size_t>(c - rows[i].cells_.data()));
}

MatrixEntry Matrix::entry(std::size_t i, std::size_t k) const {
  const std::string_view written = rows[i].text(k);
  // Every reader stores a text that parseDecimal reads (the decimal comma
  // already made a point).
  Decimal value = *parseDecimal(written);
  if (power_ == 0) return MatrixEntry{std::string(written), std::move(value), rows[i][k].offset};
  value = shifted(value, power_);
  std::string text = decimalText(value);
  return MatrixEntry{std::move(text), std::move(value), rows[i][k].offset};
}

std::optional<MatrixEntry> Matrix::cell(std::size_t i, std::size_t j) const {
  const MatrixCell* c = find(i, j);
  if (c == nullptr) return std::nullopt;
  return entry(i, static_cast<std::size_t>(c - rows[i].cells_.data()));
}

void Matrix::set(std::size_t i, std::size_t j, std::string_view text, std::size_t offset) {
  if (i >= rows.size()) {
    // The readers fill the rows in order, so a row is complete once a later
    // one begins: its spare capacity goes then, not at the end of the file.
    if (!rows.empty()) {
      rows.back().cells_.shrink_to_fit();
      rows.back().texts_.shrink_to_fit();
    }
    rows.resize(i + 1);
  }
  MatrixRow& row = rows[i];
  std::vector<MatrixCell>& cells = row.cells_;
  const auto column = static_cast<uint32_t>(j);
  auto at = cells.end();
  if (!cells.empty() && cells.back().column >= j) {
    at = std::lower_bound(cells.begin(), cells.end(), j,
                          [](const MatrixCell& c, std::size_t col) { return c.column < col; });
  }
  const std::size_t k = static_cast<std::size_t>(at - cells.begin());
  const std::size_t from = k == 0 ? 0 : cells[k - 1].end;
  std::size_t oldLength = 0;
  if (at != cells.end() && at->column == j) {
    oldLength = at->end - from;
  } else {
    at = cells.insert(at, MatrixCell{column, static_cast<uint32_t>(from), offset});
  }
  row.texts_.replace(from, oldLength, text);
  at->offset = offset;
  const int64_t grown = static_cast<int64_t>(text.size()) - static_cast<int64_t>(oldLength);
  for (auto c = at; c != cells.end(); ++c) {
    c->end = static_cast<uint32_t>(static_cast<int64_t>(c->end) + grown);
  }
  at->end = static_cast<uint32_t>(from + text.size());
}

std::size_t Matrix::filled() const {
  std::size_t count = 0;
  for (const MatrixRow& row : rows) count += row.size();
  return count;
}

std::optional<MatrixEntry> matrixDistance(const Matrix& matrix, std::size_t i, std::size_t j) {
  const std::size_t lo = std::max(i, j);
  const std::size_t hi = std::min(i, j);
  if (matrix.has(lo, hi)) return matrix.cell(lo, hi);
  return matrix.cell(hi, lo);
}

std::string_view matrixDistanceText(const Matrix& matrix, std::size_t i, std::size_t j) {
  const std::size_t lo = std::max(i, j);
  const std::size_t hi = std::min(i, j);
  const std::string_view lower = matrix.text(lo, hi);
  return lower.empty() ? matrix.text(hi, lo) : lower;
}

}  // namespace treeagree::readers
