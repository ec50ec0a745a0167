// The two series as the correlations (tau-b, spearman, pearson) read them:
// the values the files give, not treeagree's single-precision ones. A matrix
// value is the double nearest its decimal text; a tree distance is the exact
// sum of the decimal branch lengths on the path, then a double. Two paths
// whose lengths sum to the same number give the same double whatever the
// order of the additions, so the tree's ties (every pair across one split of
// an ultrametric tree) stay ties, as the ranks and the tie counts of tau-b
// and spearman need them.
#ifndef TREEAGREE_TOOLS_STATS_EXACT_VALUES_H_
#define TREEAGREE_TOOLS_STATS_EXACT_VALUES_H_

#include <optional>
#include <vector>

#include "distances.h"
#include "readers/matrix.h"

namespace treeagree::stats {

// Every pair's value in pair order: the cell below the diagonal, else its
// mirror, as the matrix's single-precision series takes it. Only for a
// matrix matrixData() accepts.
std::vector<double> exactMatrixValues(const readers::Matrix& matrix);

// Every pair's path length in pair order. The sums are exact in fixed point
// (all lengths scaled by 10 to the most fraction digits any has) while they
// stay below 10^37, and each path is then divided once by that power of ten:
// equal sums give equal doubles and a longer path never a shorter double.
// Lengths beyond that (more than 37 significant digits between the largest
// and the finest length) are summed as doubles instead.
std::vector<double> exactTreeValues(const TreeBranches& tree);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_EXACT_VALUES_H_
