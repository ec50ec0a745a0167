/*
 * Turns a tree's branches into single-precision path lengths between leaves. Each language's
 * ancestor chain is laid out once in a flat array, with the branch lengths in a parallel one.
 * Every pair then sums only what lies below the common part of its chains.
 */
#include "distances.h"

#include <algorithm>
#include <cmath>

#include "statistics.h"
#include "tree/shared_ancestors.h"
#include "tree/tree.h"

namespace treeagree::stats {

std::optional<std::vector<float>> treeDistances(const TreeBranches& tree) {
  const auto n = static_cast<uint32_t>(tree.leafParent.size());
  // Each language's ancestors, root first, with the lengths above them.
  std::vector<uint64_t> start(n + 1, 0);
  std::vector<int32_t> chain;
  for (uint32_t L = 0; L < n; ++L) {
    start[L] = chain.size();
    const std::size_t from = chain.size();
    // A negative parent ends the walk, so a language without a leaf gets an empty chain.
    for (int32_t a = tree.leafParent[L]; a >= 0; a = tree.nodeParent[a]) chain.push_back(a);
    std::reverse(chain.begin() + static_cast<std::ptrdiff_t>(from), chain.end());
  }
  start[n] = chain.size();
  std::vector<float> lengthAbove(chain.size());
  for (std::size_t p = 0; p < chain.size(); ++p) lengthAbove[p] = tree.nodeLength[chain[p]];

  std::vector<float> out(pairCount(n));
  std::size_t k = 0;
  bool overflow = false;
  for (uint32_t I = 1; I < n; ++I) {
    const int32_t* ancI = chain.data() + start[I];
    const float* lenI = lengthAbove.data() + start[I];
    const std::size_t nI = start[I + 1] - start[I];
    for (uint32_t J = 0; J < I; ++J, ++k) {
      const int32_t* ancJ = chain.data() + start[J];
      const float* lenJ = lengthAbove.data() + start[J];
      const std::size_t nJ = start[J + 1] - start[J];
      // Root-first chains make the common ancestors a prefix: for 0, 1, 3 and 0, 2 shared is 1,
      // leaving 1 and 3, then 2, to add.
      const std::size_t shared = sharedAncestors(ancI, ancJ, std::min(nI, nJ));
      // Float addition is not associative, so reordering these sums can change the last bits.
      float s = tree.leafLength[J] + tree.leafLength[I];
      for (std::size_t p = shared; p < nI; ++p) s = s + lenI[p];
      for (std::size_t p = shared; p < nJ; ++p) s = s + lenJ[p];
      overflow |= !std::isfinite(s);
      out[k] = s;
    }
  }
  if (overflow) return std::nullopt;
  return out;
}

std::optional<float> branchLengthValue(std::string_view text) {
  int32_t end = 0;
  return readDecimalDigits(text.data(), 0, static_cast<int32_t>(text.size()) - 1, end);
}

}  // namespace treeagree::stats
