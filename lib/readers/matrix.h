// Distance matrices as users keep them: PHYLIP distance files (square or
// lower-triangular, with or without the diagonal, strict 10-column names or
// relaxed whitespace-separated names, rows wrapped over several lines) and
// CSV files with a header row of names.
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

enum class MatrixFormat { kPhylip, kCsv, kNexus };

struct Language {
  std::string name;    // as written, surrounding blanks removed
  std::size_t offset;  // where the name stands in the file
};

struct MatrixEntry {
  std::string text;  // the number as written (a decimal comma as a point)
  Decimal value;
  std::size_t offset;
};

// cells[i][j] is the distance the file gives between languages i and j (from
// 0, in file order), when it gives one: a lower-triangular file gives only
// j < i, a square one every pair, a CSV file whatever cells are filled.
struct Matrix {
  std::vector<Language> languages;
  std::vector<std::vector<std::optional<MatrixEntry>>> cells;
};

// NEXUS when the file begins with "#NEXUS", PHYLIP when the first non-blank
// line begins with an unsigned integer (the number of languages), CSV
// otherwise.
MatrixFormat detectMatrixFormat(std::string_view text);

// Reads the whole file; throws InputError at the first thing that does not
// fit the format, more than `maxLanguages` languages included.
Matrix readMatrix(const SourceText& source, MatrixFormat format,
                  std::size_t maxLanguages = 100);

// The distance the file gives between languages i and j (from 0, i != j):
// the cell below the diagonal when filled, else its mirror; nothing when the
// file gives neither.
const MatrixEntry* matrixDistance(const Matrix& matrix, std::size_t i, std::size_t j);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_MATRIX_H_
