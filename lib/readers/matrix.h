// Distance matrices as users keep them: PHYLIP distance files (square or
// lower-triangular, with or without the diagonal, strict 10-column names or
// relaxed whitespace-separated names, rows wrapped over several lines), CSV
// files with a header row of names (also blank-separated with quoted names,
// as R's write.table writes), NEXUS DISTANCES blocks, MEGA distance files
// (mega_matrix.h) and lists of pairs (pair_list.h).
#ifndef TREEAGREE_LIB_READERS_MATRIX_H_
#define TREEAGREE_LIB_READERS_MATRIX_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "readers/decimal.h"
#include "readers/source.h"

namespace treeagree::readers {

enum class MatrixFormat { kPhylip, kCsv, kNexus, kMega, kLong };

// "phylip", "csv", "nexus", "mega", "long": the names the options take.
const char* matrixFormatName(MatrixFormat format);
std::optional<MatrixFormat> matrixFormatNamed(std::string_view name);

struct Language {
  std::string name;    // as written, surrounding blanks removed
  std::size_t offset;  // where the name stands in the file
};

// A cell's number as the tools read it: made from the cell on each look,
// since a matrix holds only the cells' texts.
struct MatrixEntry {
  std::string text;  // the number as written (a decimal comma as a point)
  Decimal value;
  std::size_t offset;
};

// The distances the file gives, cell (i, j) for languages i and j (from 0,
// in file order), when it gives one: a lower-triangular file gives only
// j < i, a square one every pair, a CSV file whatever cells are filled.
// Only the filled cells are held, so a file that names many languages but
// fills few cells costs memory for what it holds, not for its n x n. A
// cell holds its column, where it stands in the file and where its text
// ends among its row's texts (it begins where the one before it ends):
// 16 bytes and the digits as written, not a decimal of its own.
struct MatrixCell {
  uint32_t column;
  uint32_t end;
  std::size_t offset;
};
class MatrixRow {
 public:
  std::vector<MatrixCell>::const_iterator begin() const { return cells_.begin(); }
  std::vector<MatrixCell>::const_iterator end() const { return cells_.end(); }
  std::size_t size() const { return cells_.size(); }
  bool empty() const { return cells_.empty(); }
  const MatrixCell& operator[](std::size_t k) const { return cells_[k]; }
  // The k-th cell's number as written (a decimal comma as a point).
  std::string_view text(std::size_t k) const {
    const std::size_t from = k == 0 ? 0 : cells_[k - 1].end;
    return std::string_view(texts_).substr(from, cells_[k].end - from);
  }

 private:
  friend struct Matrix;
  std::vector<MatrixCell> cells_;
  std::string texts_;
};
// How a leaf's label is matched to a language's name (leaf_match.h): as
// written (an underscore and a blank taken alike), or also with case and
// runs of blanks ignored, when the user asks for it.
enum class NameMatching { kExact, kIgnoreCase };

struct Matrix {
  std::vector<Language> languages;
  NameMatching nameMatching = NameMatching::kExact;
  // Row i's filled cells, by column; rows past the last filled one may be
  // absent.
  std::vector<MatrixRow> rows;

  // The cell (i, j), or nothing when the file leaves it empty.
  std::optional<MatrixEntry> cell(std::size_t i, std::size_t j) const;
  bool has(std::size_t i, std::size_t j) const { return find(i, j) != nullptr; }
  // The cell's number as written, with no decimal made of it; empty when
  // the file leaves the cell empty. Two cells with the same text have the
  // same value.
  std::string_view text(std::size_t i, std::size_t j) const;
  // Fills the cell (i, j) with a number as written (`text`, which
  // parseDecimal reads) found at `offset`; the readers fill each row by
  // rising column, which costs no search.
  void set(std::size_t i, std::size_t j, std::string_view text, std::size_t offset);
  // Every value times 10^power, exactly (readers/scale.h): the cells keep
  // their texts, and the entries made of them carry the shift.
  void shift(int64_t power) { power_ += power; }
  int64_t shiftPower() const { return power_; }
  // The entry of row i's k-th cell.
  MatrixEntry entry(std::size_t i, std::size_t k) const;
  // The number of filled cells.
  std::size_t filled() const;

 private:
  const MatrixCell* find(std::size_t i, std::size_t j) const;
  int64_t power_ = 0;
};

// NEXUS when the file begins with "#NEXUS", MEGA when with "#mega", a list
// of pairs when every line is one (looksLikePairList), PHYLIP when the
// first non-blank line begins with an unsigned integer (the number of
// languages), CSV otherwise.
MatrixFormat detectMatrixFormat(std::string_view text);

// Whether the text is a tree rather than a matrix: Newick begins with '(',
// a NEXUS file of trees has a TREES block and no DISTANCES block (only the
// first mebibyte is searched for the blocks).
bool looksLikeTree(std::string_view text);

// Reads the file in the format given, or, when none is given, in the one
// detected; a file read as CSV for want of any other sign that fails is
// refused with the formats that are read and how to name one
// (`formatOption`, such as "--matrix-format"), and a file that holds a tree
// rather than a matrix is refused as such.
Matrix readMatrixFile(const SourceText& source, std::optional<MatrixFormat> format,
                      std::size_t maxLanguages, std::string_view holder,
                      std::string_view formatOption, std::string_view advice = {});

// Reads the whole file; throws InputError at the first thing that does not
// fit the format, more than `maxLanguages` languages included: the message
// then says "<holder> at most <maxLanguages>", `holder` naming who sets the
// limit ("treeagree holds", "treeagree-prep --prune reads"), followed by
// `advice` in parentheses when given (what helps). A count in the file
// (PHYLIP's first line, NEXUS's NTAX) costs no memory before the cells that
// bear it out are read.
Matrix readMatrix(const SourceText& source, MatrixFormat format,
                  std::size_t maxLanguages = 100, std::string_view holder = "treeagree holds",
                  std::string_view advice = {});

// The distance the file gives between languages i and j (from 0, i != j):
// the cell below the diagonal when filled, else its mirror; nothing when the
// file gives neither.
std::optional<MatrixEntry> matrixDistance(const Matrix& matrix, std::size_t i, std::size_t j);
// Whether the file gives the distance, and its text (empty when not), with
// no decimal made of it.
std::string_view matrixDistanceText(const Matrix& matrix, std::size_t i, std::size_t j);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_MATRIX_H_
