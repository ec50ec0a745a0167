// --missing pairwise: the pairs without a distance (in the matrix, or in
// the --versus matrix) left out of every statistic, as R's na.rm = TRUE and
// cor(use = "complete.obs") do. A permutation moves the matrix's missing
// pairs with its languages, so each permutation's statistics are those of
// the pairs whose two values are both there under it, counted anew: GAMMA
// and TAU from the per-pair counts of disagreement.h, the correlations from
// a MethodSide of the complete pairs.
#ifndef TREEAGREE_TOOLS_STATS_MISSING_H_
#define TREEAGREE_TOOLS_STATS_MISSING_H_

#include <cstdint>
#include <span>
#include <vector>

#include "methods.h"
#include "statistics.h"

namespace treeagree::stats {

struct SeriesWithGaps {
  std::span<const float> single;   // as the engine counts them, in pair order
  std::span<const double> exact;   // as the correlations read them
  std::span<const uint8_t> missing;  // 1 for a pair without a value; empty: none
};

struct CompleteCase {
  Agreement counts;           // GAMMA and TAU of the complete pairs
  std::vector<double> exact;  // the methods' values, NaN undefined
  uint64_t pairs = 0;         // the complete pairs
};

// The statistics of the tree's language i against the matrix's language
// permutation[i] (the identity when empty) over the pairs both have.
CompleteCase completeCase(uint32_t languages, const SeriesWithGaps& tree,
                          const SeriesWithGaps& matrix, bool counts,
                          const std::vector<Method>& methods, MethodScratch& scratch,
                          std::span<const uint32_t> permutation = {});

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_MISSING_H_
