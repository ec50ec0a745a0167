// The matrix distance and the tree path length of every language pair.
#ifndef TREEAGREE_TREE_PAIR_SERIES_H_
#define TREEAGREE_TREE_PAIR_SERIES_H_

#include <cstdint>

#include "input/distance_matrix.h"
#include "input/language_list.h"
#include "records/table_limits.h"
#include "tree/tree.h"

namespace treeagree {

// Entry k (1-based) holds the pair (I, J), I > J, k = (I-1)(I-2)/2 + J.
// Index 0 is unused.
struct PairSeries {
  float matrixDist[kMaxPairs + 1];
  float treeDist[kMaxPairs + 1];
  int32_t NPAIR;
};

// Fills `pairs` from the matrix and the tree index.
//
// Relies on the shape of the ancestor lists parseTree builds: a node number
// stands at the same place in every list that holds it, so two lists share
// exactly their common leading part.
void buildPairSeries(int32_t NLANG, const DistanceMatrix& matrix, const TreeIndex& index,
                     PairSeries& pairs);

}  // namespace treeagree

#endif  // TREEAGREE_TREE_PAIR_SERIES_H_
