// The readers of the files users keep, and the adjustments made to what they
// read, as one interface for every tool that takes those files:
// treeagree-prep, which writes treeagree's input stream, and
// treeagree-stats, which runs over many trees and any number of languages.
//
// Values are kept as the decimal text of the file (MatrixEntry, BranchLength
// hold the text and its exact Decimal), so a tool converts each number once,
// in the precision it needs, and no digit is lost on the way. Every reader
// throws at the first thing that does not fit its format: InputError (an
// offset into the SourceText it was given) for whole files held in memory,
// FileError (an already resolved line and column) for the streaming tree
// reader. Diagnostics (source.h) shows both.
//
// Nothing here is shared between threads: give each thread its own readers.
//
// In use (link treeagree_readers):
//
//   std::string bytes, why;
//   auto in = openByteSource(path, why);                // "-": standard input
//   if (!in || !readAllBytes(*in, kMaxMatrixFileBytes, bytes, why)) ...;
//   SourceText source(path, std::move(bytes));
//   Matrix m = readMatrix(source, detectMatrixFormat(source.text()), 100000);
//   const MatrixEntry* d = matrixDistance(m, i, j);      // text and exact value
//
//   TreeFileReader trees(path, openByteSource(path, why));
//   while (std::optional<TreeEntry> t = trees.next()) {  // one tree in memory
//     applyLengthOptions(t->tree, lengths);
//     LeafMatch match = matchLeaves(m, t->tree);
//     ...
//   }
#ifndef TREEAGREE_LIB_READERS_READERS_H_
#define TREEAGREE_LIB_READERS_READERS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "readers/decimal.h"
#include "readers/matrix.h"
#include "readers/newick.h"
#include "readers/source.h"

namespace treeagree::readers {

// ------------------------------------------------------------------ bytes

// Where a reader takes its bytes from, piece by piece.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`; 0 at the end. Throws FileError (line
  // 0) when the system read fails.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

// The file at `path`, "-" for standard input; nothing (and `error` set to
// the system's reason) when it cannot be opened.
std::unique_ptr<ByteSource> openByteSource(const std::string& path, std::string& error);

// Bytes already in memory.
std::unique_ptr<ByteSource> memoryByteSource(std::string bytes);

// The whole of `source` into `bytes`; false, with `error` saying why, when it
// holds more than `maxBytes` (it then stops reading there, so a huge file
// costs no more memory than the limit) or the read fails. `what` names
// what the file would hold, for the message of a file past the limit.
bool readAllBytes(ByteSource& source, std::size_t maxBytes, std::string& bytes,
                  std::string& error, std::string_view what = "matrix");

// The size up to which a matrix file is read whole: a matrix of 100
// languages takes well under a megabyte, one of 10000 some hundreds.
inline constexpr std::size_t kMaxMatrixFileBytes = std::size_t{1} << 30;

// --------------------------------------------------------------- matrices
//
// readMatrix and detectMatrixFormat (matrix.h) read PHYLIP, CSV (',' ';' or
// tab, decimal commas, "NA" or empty for a missing cell) and the DISTANCES
// block of a NEXUS file. The limit on the number of languages is the
// caller's: the `maxLanguages` of readMatrix.

// The distance the file gives between languages i and j (from 0, i != j):
// the cell below the diagonal when filled, else its mirror; nothing when the
// file gives neither.
const MatrixEntry* matrixDistance(const Matrix& matrix, std::size_t i, std::size_t j);

// Keeps only the languages for which `keep` is true, rows and columns alike.
void pruneMatrix(Matrix& matrix, const std::vector<bool>& keep);

// ------------------------------------------------------------------ trees

// One tree of a tree file.
struct TreeEntry {
  std::size_t index = 0;  // 1 for the first tree of the file
  std::string name;       // the NEXUS "tree NAME = ..." name; empty in Newick
  // The tree's own text with its place in the file: the offsets in `tree`
  // point into it, so messages about the tree point into the file.
  std::shared_ptr<const SourceText> source;
  // The tree, its leaf labels already put through the TRANSLATE table (or
  // the TAXA block's numbering) of a NEXUS file.
  Tree tree;
};

struct TreeReaderOptions {
  // A tree (a NEXUS command) longer than this is refused: so a file of junk
  // without a ';' ends in an error, not in a machine out of memory.
  std::size_t maxTreeBytes = std::size_t{64} << 20;
};

// Reads a Newick file of one or more trees (each ended by ';') or a NEXUS
// file's TREES blocks (with TRANSLATE, [&R]/[&U] and other comments, quoted
// names, "tree NAME = ...;"), one tree at a time: it holds only the tree
// being read, whatever the size of the file.
class TreeFileReader {
 public:
  TreeFileReader(std::string fileName, std::unique_ptr<ByteSource> input,
                 TreeReaderOptions options = {});
  ~TreeFileReader();
  TreeFileReader(const TreeFileReader&) = delete;
  TreeFileReader& operator=(const TreeFileReader&) = delete;

  // The next tree, or nothing after the last. Throws FileError at the first
  // thing that is not a tree, and when the file holds no tree at all.
  std::optional<TreeEntry> next();

  // Whether the file is NEXUS (known after the first call to next()).
  bool isNexus() const;
  // The names of a NEXUS TAXA block met so far, in order.
  const std::vector<std::string>& taxa() const;
  const std::string& fileName() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether a NEXUS tree's name is the name a user gave: NEXUS reads an
// underscore in an unquoted name as a blank, so the user may type the name
// either way.
bool sameTreeName(std::string_view a, std::string_view b);

// ------------------------------------------------------------ adjustments

enum class NegativeLengths {
  kRefuse,  // a negative length is an error (treeagree reads no sign)
  kZero,    // a negative length becomes 0
};

struct LengthOptions {
  NegativeLengths negative = NegativeLengths::kRefuse;
  // Every branch but the root's is 1, so a path's length counts its edges
  // (for a classification, a tree with no lengths at all).
  bool unitLengths = false;
};

// What the tree's lengths were before the options applied to them.
struct LengthSummary {
  std::size_t branches = 0;   // every node but the root
  std::size_t missing = 0;    // branches without a length
  std::size_t negative = 0;   // branches with a length below 0
  const TreeNode* firstMissing = nullptr;
  const TreeNode* firstNegative = nullptr;
};

// Counts the lengths and applies the options: with unitLengths every branch
// (the root's excepted) gets the length 1 and the root loses its own; with
// NegativeLengths::kZero every negative length becomes 0. Under kRefuse
// negative lengths stay, for the caller to refuse by the summary.
LengthSummary applyLengthOptions(Tree& tree, const LengthOptions& options);

// Refuses the lengths treeagree cannot read as the tree gives them: a
// negative one (the first in the file, with their count), one of 1E38 or
// more (beyond single precision), and a tree without any length, whose
// paths would all be 0. Returns the branches without a length, for the
// warning the caller gives once its own checks have passed.
struct MissingLengths {
  std::size_t count = 0;
  std::size_t branches = 0;  // every node but the root
  const TreeNode* first = nullptr;
};
MissingLengths refuseUnreadableLengths(const SourceText& source, const Tree& tree,
                                       Diagnostics& diagnostics);
// The warning for some (not all) branches without a length.
void warnMissingLengths(const SourceText& source, const MissingLengths& missing,
                        Diagnostics& diagnostics);

// Drops the leaves for which `keep` (indexed by node) is false, then every
// internal node left without children, and folds every internal node left
// with one child into that child, adding the two lengths exactly: the path
// between any two kept leaves keeps its length to the last digit. A missing
// length adds as 0; a sum of two missing lengths stays missing. Returns the
// indices (in the old tree) of the leaves dropped. Nodes stay in the order
// their text begins.
std::vector<std::size_t> pruneTree(Tree& tree, const std::vector<bool>& keep);

// A power of ten written as "1", "10", "100", "0.1", "0.01" ..., as the
// exponent (2 for "100", -1 for "0.1"); nothing for any other text.
std::optional<int64_t> parsePowerOfTen(std::string_view text);

// The value times 10^power, exactly: the decimal point moves, no digit
// changes (the text of the entries becomes the shifted value's plain form).
Decimal shifted(const Decimal& value, int64_t power);
void scaleMatrix(Matrix& matrix, int64_t power);
void scaleTree(Tree& tree, int64_t power);

// The exact sum of two decimals.
Decimal addDecimals(const Decimal& a, const Decimal& b);

// Each tree node's language (an index into matrix.languages), for its leaf
// label: the language of that name, failing that the one language whose
// name equals the label when underscores and blanks are taken alike (Newick
// writes a blank as an underscore). Nothing for internal nodes and for
// leaves that match no language or two (`ambiguous` then holds the two).
struct LeafMatch {
  std::vector<std::optional<std::size_t>> languageOf;  // per node
  struct Ambiguity {
    std::size_t node;
    std::size_t first;
    std::size_t second;
  };
  std::vector<Ambiguity> ambiguous;
  std::vector<bool> ambiguousNode;  // per node: whether it is in `ambiguous`
  // Whether the leaf `node` matches two languages.
  bool isAmbiguous(std::size_t node) const;
};
LeafMatch matchLeaves(const Matrix& matrix, const Tree& tree);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_READERS_H_
