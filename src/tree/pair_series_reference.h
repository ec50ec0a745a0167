// The reference that buildPairSeries is tested and timed against. Not part
// of the tool: only tests, benchmarks and the fuzzer link it.
#ifndef TREEAGREE_TREE_PAIR_SERIES_REFERENCE_H_
#define TREEAGREE_TREE_PAIR_SERIES_REFERENCE_H_

#include <cstdint>

#include "tree/pair_series.h"

namespace treeagree {

// The same series as buildPairSeries by membership scans of whole ancestor
// lists, for any `index`. Bit-identical to buildPairSeries on every index
// parseTree builds.
void buildPairSeriesReference(int32_t NLANG, const DistanceMatrix& matrix, const TreeIndex& index,
                              PairSeries& pairs);

}  // namespace treeagree

#endif  // TREEAGREE_TREE_PAIR_SERIES_REFERENCE_H_
