// Distance matrices as users keep them: PHYLIP distance files (square or
// lower-triangular, with or without the diagonal, strict 10-column names or
// relaxed whitespace-separated names, rows wrapped over several lines), CSV
// files with a header row of names (also blank-separated with quoted names,
// as R's write.table writes), NEXUS DISTANCES blocks, MEGA distance files
// (mega_matrix.h) and lists of pairs (pair_list.h).
#ifndef TREEAGREE_LIB_READERS_MATRIX_H_
#define TREEAGREE_LIB_READERS_MATRIX_H_

#include <cstddef>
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

struct MatrixEntry {
  std::string text;  // the number as written (a decimal comma as a point)
  Decimal value;
  std::size_t offset;
};

// The distances the file gives, cell (i, j) for languages i and j (from 0,
// in file order), when it gives one: a lower-triangular file gives only
// j < i, a square one every pair, a CSV file whatever cells are filled.
// Only the filled cells are held, so a file that names many languages but
// fills few cells costs memory for what it holds, not for its n x n.
struct MatrixCell {
  std::size_t column;
  MatrixEntry entry;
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
  std::vector<std::vector<MatrixCell>> rows;

  // The cell (i, j), or nothing when the file leaves it empty.
  const MatrixEntry* cell(std::size_t i, std::size_t j) const;
  MatrixEntry* cell(std::size_t i, std::size_t j);
  // Fills the cell (i, j); the readers fill each row by rising column,
  // which costs no search.
  void set(std::size_t i, std::size_t j, MatrixEntry entry);
  // The number of filled cells.
  std::size_t filled() const;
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
const MatrixEntry* matrixDistance(const Matrix& matrix, std::size_t i, std::size_t j);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_MATRIX_H_
