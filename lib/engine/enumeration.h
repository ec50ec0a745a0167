// Every pair of pairs, one after the other, as the statistic is defined:
// the reference the engine is tested against, and what it counts with
// where a product may overflow single precision (every product is then
// tested).
#ifndef TREEAGREE_LIB_ENGINE_ENUMERATION_H_
#define TREEAGREE_LIB_ENGINE_ENUMERATION_H_

#include <cstdint>
#include <span>

namespace treeagree::engine {

struct PairCounts {
  int64_t concordant = 0;
  int64_t discordant = 0;
  bool overflow = false;  // some product beyond the single-precision range
  friend bool operator==(const PairCounts&, const PairCounts&) = default;
};

// The counts of the two series (in pair order) by the literal loop; with
// testOverflow every |P| is tested against the single-precision range.
PairCounts enumerate(std::span<const float> tree, std::span<const float> matrix,
                     bool testOverflow);
inline PairCounts enumerateCounts(std::span<const float> tree, std::span<const float> matrix) {
  return enumerate(tree, matrix, true);
}

}  // namespace treeagree::engine

#endif  // TREEAGREE_LIB_ENGINE_ENUMERATION_H_
