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
#include <utility>
#include <vector>

#include "readers/cell_text.h"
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
// since a matrix holds only the cells' codes.
struct MatrixEntry {
  std::string text;  // the number as written (a decimal comma as a point)
  Decimal value;
  std::size_t offset;
};

// How a leaf's label is matched to a language's name (leaf_match.h): as
// written (an underscore and a blank taken alike), or also with case and
// runs of blanks ignored, when the user asks for it.
enum class NameMatching { kExact, kIgnoreCase };

// The distances the file gives, cell (i, j) for languages i and j (from 0,
// in file order), when it gives one: a lower-triangular file gives only
// j < i, a square one every pair, a CSV file whatever cells are filled.
//
// What is held is what a pair needs: for each pair i > j the cell that
// gives its distance (the lower one, else its mirror above the diagonal),
// as an 8-byte code of its text (cell_text.h) and a 4-byte offset, with no
// column of its own while a row's cells stand side by side; the cell above
// the diagonal only when its text differs from the one below (its value
// may then differ, which the checks tell); and the diagonal. A file that
// names many languages but fills few cells costs memory for what it holds,
// not for its n x n. A cell above the diagonal whose pair has no cell
// below yet is held apart until the row of its mirror is read; finish()
// moves those that stay alone to their pairs.
class Matrix {
 public:
  std::vector<Language> languages;
  NameMatching nameMatching = NameMatching::kExact;

  // The cell (i, j), or nothing when the file leaves it empty. A cell above
  // the diagonal written as its mirror is takes its mirror's offset.
  std::optional<MatrixEntry> cell(std::size_t i, std::size_t j) const;
  bool has(std::size_t i, std::size_t j) const;
  // The cell's number as written, with no decimal made of it; empty when
  // the file leaves the cell empty. Two cells with the same text have the
  // same value.
  std::string text(std::size_t i, std::size_t j) const;
  // Fills the cell (i, j) with a number as written (`text`, which
  // parseDecimal reads) found at `offset` (below 2^32); the readers fill
  // each row by rising column, which costs no search, and call finish()
  // after the last cell.
  void set(std::size_t i, std::size_t j, std::string_view text, std::size_t offset);
  // The same in two steps, for a reader that holds cells before it sets
  // them (a list of pairs, whose pairs come in any order): the 62-bit code
  // of a text in this matrix's store (CellTexts), its text again, and the
  // cell set from its code.
  uint64_t code(std::string_view text) { return texts_.code(text); }
  std::string codeText(uint64_t code) const { return texts_.text(code); }
  void setCode(std::size_t i, std::size_t j, uint64_t code, std::size_t offset);
  void finish();
  // Every value times 10^power, exactly (readers/scale.h): the cells keep
  // their texts, and the entries made of them carry the shift.
  void shift(int64_t power) { power_ += power; }
  int64_t shiftPower() const { return power_; }
  // The number of filled cells.
  std::size_t filled() const;

  // The distance of the pair i > j: the cell below the diagonal when filled,
  // else its mirror; nothing when the file gives neither.
  std::optional<MatrixEntry> distance(std::size_t i, std::size_t j) const;
  std::string distanceText(std::size_t i, std::size_t j) const;
  bool hasDistance(std::size_t i, std::size_t j) const;

  // A pair's cells as the checks take them, for i > j in rising order.
  class Pair {
   public:
    std::size_t offset() const { return offset_; }
    // Its distance as an entry, as the double nearest it, and as treeagree
    // holds it (singleValue); the last two made from the text's decimal
    // only when the code cannot give them at once.
    MatrixEntry entry() const;
    double nearestDouble() const;
    std::optional<float> singleValue() const;
    // Whether the cell above the diagonal is filled too, with another text;
    // its entry then.
    bool differs() const { return upper_ != nullptr; }
    MatrixEntry upperEntry() const;

   private:
    friend class Matrix;
    Pair(const Matrix& m, uint64_t code, std::size_t offset, const void* upper)
        : m_(m), code_(code), offset_(offset), upper_(upper) {}
    const Matrix& m_;
    uint64_t code_;
    std::size_t offset_;
    const void* upper_;
  };
  // Calls `take(i, j, pair)` for every pair i > j the file gives a distance
  // for, by rising i and then j (after finish()).
  template <class Take>
  void forEachPair(Take&& take) const;
  // Keeps only the languages marked, and the cells between them, in their
  // order (prune.h); in place, so that no second matrix is held.
  void keepOnly(const std::vector<bool>& keep);
  // Gives back the memory of every cell (12 bytes a pair and the texts no
  // code holds), keeping the languages: for a caller that has made all it
  // needs of the cells and keeps only the names (the leaves' matching).
  // Reading a cell after it throws std::logic_error, so that no caller
  // takes a dropped cell for an empty one.
  void dropCells();
  bool holdsCells() const { return !dropped_; }

 private:
  // A row's cells by rising column: while `columns` is empty they stand
  // side by side from `first`.
  struct Cells {
    uint32_t first = 0;
    std::vector<uint32_t> columns;
    std::vector<uint64_t> codes;
    std::vector<uint32_t> offsets;
    std::size_t head = 0;  // cells held apart: those before it are taken

    std::size_t size() const { return codes.size(); }
    uint32_t column(std::size_t k) const {
      return columns.empty() ? first + static_cast<uint32_t>(k) : columns[k];
    }
    // The place of column j from `head` on, or where it would go.
    std::size_t find(std::size_t j) const;
    void insert(std::size_t k, uint32_t column, uint64_t code, uint32_t offset);
    void dropFront();
    void shrink();  // gives back spare capacity
  };
  // A cell above the diagonal whose text differs from the one below: by
  // pair (i << 32 | j, i > j).
  struct Upper {
    uint64_t key;
    uint64_t code;
    uint32_t offset;
  };
  static uint64_t key(std::size_t i, std::size_t j) { return (uint64_t{i} << 32) | j; }
  // Flags in a pair's code: which of its two cells the file fills.
  static constexpr uint64_t kLower = uint64_t{1} << 63;
  static constexpr uint64_t kUpperToo = uint64_t{1} << 62;

  [[noreturn]] static void throwDropped();
  const Upper* upperOf(std::size_t i, std::size_t j) const;
  MatrixEntry entryOf(uint64_t code, std::size_t offset) const;
  std::optional<std::pair<uint64_t, uint32_t>> lookup(std::size_t i, std::size_t j) const;
  void setLower(std::size_t i, std::size_t j, uint64_t code, uint32_t offset);
  void setUpper(std::size_t i, std::size_t j, uint64_t code, uint32_t offset);
  void setUpperOf(std::size_t i, std::size_t j, uint64_t code, uint32_t offset);

  CellTexts texts_;
  std::vector<Cells> pairs_;     // row i: the pairs (i, j < i)
  std::vector<Cells> apart_;     // row i: cells (i, j > i) whose mirror is not filled
  std::vector<Upper> uppers_;    // by key
  std::vector<uint64_t> diagonal_;        // code | kLower when filled
  std::vector<uint32_t> diagonalOffsets_;
  int64_t power_ = 0;
  bool dropped_ = false;
};

template <class Take>
void Matrix::forEachPair(Take&& take) const {
  if (dropped_) throwDropped();
  std::size_t u = 0;
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    const Cells& row = pairs_[i];
    for (std::size_t k = 0; k < row.size(); ++k) {
      const std::size_t j = row.column(k);
      const uint64_t code = row.codes[k];
      const Upper* upper = nullptr;
      if ((code & (kLower | kUpperToo)) == (kLower | kUpperToo)) {
        while (u < uppers_.size() && uppers_[u].key < key(i, j)) ++u;
        if (u < uppers_.size() && uppers_[u].key == key(i, j)) upper = &uppers_[u];
      }
      take(i, j, Pair(*this, code, row.offsets[k], upper));
    }
  }
}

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
std::string matrixDistanceText(const Matrix& matrix, std::size_t i, std::size_t j);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_MATRIX_H_
