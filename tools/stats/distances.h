// The two series of a comparison as treeagree forms them, for any number of
// languages: the matrix value of every language pair and the length of the
// path between its two leaves, in single precision and in treeagree's order
// of additions.
#ifndef TREEAGREE_TOOLS_STATS_DISTANCES_H_
#define TREEAGREE_TOOLS_STATS_DISTANCES_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "readers/decimal.h"

namespace treeagree::stats {

// The branches of a rooted tree over the languages 0 .. n-1: for every
// internal node and every language's leaf, the node it hangs from and the
// length of the branch between them. Internal nodes are numbered
// from 0, the root first; each non-root node has a parent of a lower number
// (the order of the nodes' "(" in Newick text gives that).
struct TreeBranches {
  std::vector<int32_t> nodeParent;  // -1 for the root
  std::vector<float> nodeLength;    // the branch above the node (0 when none)
  std::vector<int32_t> leafParent;  // per language; -1 when it has no leaf
  std::vector<float> leafLength;    // per language; 0 when it has no leaf
  // The same lengths as the file gives them (after the length options), for
  // the statistics that read the exact values (exact_values.h).
  std::vector<readers::Decimal> nodeDecimal = {}, leafDecimal = {};
};

// The tree distance of every pair (i, j), i > j, in pair order: the two
// leaf branches (j's plus i's), then the branches above i's ancestors that
// j does not share, from the root down, then j's likewise, each addition in
// single precision. A language without a leaf has no ancestors: its
// distance to k is k's branch plus those of all of k's ancestors. Nothing
// when a distance exceeds the single-precision range.
std::optional<std::vector<float>> treeDistances(const TreeBranches& tree);

// A branch length as treeagree reads the plain decimal text treeagree-prep
// writes for it (digits with at most one '.'): digit by digit in single
// precision (0.05 reads as 0x3D4CCCCE). Nothing beyond single precision.
std::optional<float> branchLengthValue(std::string_view plainDecimal);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_DISTANCES_H_
