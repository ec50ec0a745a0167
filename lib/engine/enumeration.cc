/*
 * Classifies each pair of entries i > j once by the product of its two differences; a product
 * between the two thresholds enters neither count. The length comes from tree, so matrix must be
 * at least as long.
 */
#include "engine/enumeration.h"

#include <cmath>
#include <cstddef>

#include "agreement/agreement_kernels.h"

namespace treeagree::engine {

using agreement::kLowerThreshold;
using agreement::kOverflowEdge;
using agreement::kUpperEdge;

PairCounts enumerate(std::span<const float> tree, std::span<const float> matrix,
                     bool testOverflow) {
  PairCounts counts;
  const std::size_t n = tree.size();
  for (std::size_t i = 1; i < n; ++i) {
    // Held in double, so a product past the float range stays finite for the overflow test.
    const double ti = tree[i], mi = matrix[i];
    int64_t concordant = 0, discordant = 0;
    bool overflow = false;
    for (std::size_t j = 0; j < i; ++j) {
      const double P = (ti - tree[j]) * (mi - matrix[j]);
      concordant += P >= kUpperEdge;
      discordant += P < kLowerThreshold;
      if (testOverflow) overflow |= std::fabs(P) >= kOverflowEdge;
    }
    counts.concordant += concordant;
    counts.discordant += discordant;
    counts.overflow |= overflow;
  }
  return counts;
}

}  // namespace treeagree::engine
