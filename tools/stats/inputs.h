// What treeagree-stats reads, through the shared readers: the matrix
// file, the trees of a tree file one at a time, and treeagree's own input
// stream through treeagree's own reading phases.
#ifndef TREEAGREE_TOOLS_STATS_INPUTS_H_
#define TREEAGREE_TOOLS_STATS_INPUTS_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "distances.h"
#include "readers/matrix.h"
#include "readers/newick.h"
#include "readers/source.h"

namespace treeagree::stats {

// The matrix as the engine reads it.
struct MatrixData {
  std::vector<std::string> names;  // as written, in file order
  std::vector<float> distances;    // in pair order (engine.h)
  // With --missing pairwise, 1 for each pair without a distance (its
  // distance then 0); empty when every pair has one.
  std::vector<uint8_t> missing;
};

// The matrix checked as treeagree-prep checks it (readers/matrix_checks.h):
// each language once, every pair a distance (the cell below the diagonal,
// else its mirror; a warning when the two differ), each value in single
// precision at full precision (nearest double, then nearest float, as
// treeagree converts a field). Messages go to `diagnostics`; nothing when
// there are errors.
std::optional<MatrixData> matrixData(const readers::SourceText& source, const readers::Matrix& matrix,
                                     readers::Diagnostics& diagnostics,
                                     bool allowMissing = false);

// The tree's leaves matched to the matrix's languages, its lengths as
// treeagree reads them, and the readers' checks of a tree that
// treeagree-prep makes too (refuseUnmatchedLeaves, refuseUnreadableLengths),
// with their messages: a leaf without a name or a row, a language
// twice or missing from the tree, negative or huge lengths, no lengths at
// all are errors; missing lengths a warning.
std::optional<TreeBranches> treeBranches(const readers::SourceText& matrixSource,
                                         const readers::SourceText& source,
                                         const readers::Tree& tree, const readers::Matrix& matrix,
                                         readers::Diagnostics& diagnostics);

// The branches of `tree` (treeBranches) as a run with --scale-tree
// 10^power more gives them: every length shifted exactly (as
// readers::scaleTree shifts the tree's) and read as treeBranches reads it.
// Nothing when a length then reaches 1E38, which that run refuses.
std::optional<TreeBranches> scaledBranches(const TreeBranches& tree, int64_t power);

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
