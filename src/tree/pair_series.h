// The matrix distance and the tree path length of every language pair.
#ifndef TREEAGREE_TREE_PAIR_SERIES_H_
#define TREEAGREE_TREE_PAIR_SERIES_H_

#include <cstdint>

#include "input/language_list.h"
#include "tree/tree.h"

namespace treeagree {

inline constexpr int kMaxPairs = 10000;

// Entry k (1-based) holds the pair (I, J), I > J, k = (I-1)(I-2)/2 + J.
// Index 0 is unused.
struct PairSeries {
  float matrixDist[kMaxPairs + 1];
  float treeDist[kMaxPairs + 1];
  int32_t NPAIR;
};

// Fills `pairs` from the matrix and the tree index.
void buildPairSeries(int32_t NLANG, const DistanceMatrix& matrix, const TreeIndex& index,
                     PairSeries& pairs);

}  // namespace treeagree

#endif  // TREEAGREE_TREE_PAIR_SERIES_H_
