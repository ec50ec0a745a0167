// What treeagree-stats reads, through treeagree-prep's readers: the matrix
// file, the trees of a tree file one at a time, and treeagree's own input
// stream through treeagree's own reading phases.
#ifndef TREEAGREE_TOOLS_STATS_INPUTS_H_
#define TREEAGREE_TOOLS_STATS_INPUTS_H_

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "distances.h"
#include "matrix.h"
#include "newick.h"
#include "source.h"

namespace treeagree::stats {

// The matrix as the engine reads it.
struct MatrixData {
  std::vector<std::string> names;  // as written, in file order
  std::vector<float> distances;    // in pair order (engine.h)
};

// Reads and checks the matrix file: every pair needs a distance (the cell
// below the diagonal, else its mirror; a warning when the two differ), each
// value in single precision at full precision (nearest double, then
// nearest float, as treeagree converts a field). Messages go to
// `diagnostics`; nothing when there are errors.
std::optional<MatrixData> matrixData(const prep::SourceText& source, const prep::Matrix& matrix,
                                     prep::Diagnostics& diagnostics);

// One tree of a tree file.
struct TreeEntry {
  std::size_t index = 0;  // 1 for the first tree of the file
  std::string name;       // empty when the file names no trees
  std::shared_ptr<const prep::SourceText> source;  // the tree's own text
  prep::Tree tree;
};

// The trees of a Newick file, one at a time: the file is read piece by
// piece and cut after each ';' that stands outside quotes and comments, so
// only the tree being read is held, whatever the size of the file. Each
// tree's text keeps its place in the file for messages.
class TreeSource {
 public:
  // `file` is read from its current position; `name` is what messages show.
  TreeSource(std::string name, std::FILE* file);
  // The next tree's text (not yet read as a tree: see readTree); nothing
  // after the last. Throws TreeSourceError when the file cannot be read.
  std::optional<TreeEntry> next();
  // Passes over the next tree without reading it; false after the last.
  bool skip();
  const std::string& name() const { return name_; }

 private:
  // The next tree's text and where it begins; false at the end.
  bool nextText(std::string& text, std::size_t& line, std::size_t& column);
  bool fill();

  std::string name_;
  std::FILE* file_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  std::size_t line_ = 1, column_ = 1;
  std::size_t count_ = 0;
  bool first_ = true;
};

// A tree that is not Newick: the message as "file:line:column: error: ...".
struct TreeSourceError {
  std::string message;
};

// Reads the entry's text into its tree; throws TreeSourceError for a text
// that is not Newick.
void readTree(TreeEntry& entry);

// The tree's leaves matched to the matrix's languages (the name, failing
// that the one name equal to it with underscores and blanks taken alike),
// its lengths as treeagree reads them, and the checks treeagree-prep makes
// of a tree: a leaf without a name or a row, a language twice, negative or
// huge lengths are errors; missing lengths and languages missing from the
// tree are warnings.
std::optional<LeafTree> leafTree(const prep::SourceText& source, const prep::Tree& tree,
                                 const MatrixData& matrix, prep::Diagnostics& diagnostics);

// treeagree's input stream read by treeagree's own phases: the language
// names, the matrix and the tree distances exactly as treeagree forms them.
struct StreamData {
  MatrixData matrix;
  std::vector<float> treeDistances;  // in pair order
};
// Nothing when treeagree would fail; `report` then holds treeagree's own
// failure report (its bytes on standard error).
std::optional<StreamData> readStream(const std::string& bytes, std::string& report);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_INPUTS_H_
