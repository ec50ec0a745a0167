// The tree distance of a language pair is the sum, in single precision, of
// the two leaf branches and the branches above every ancestor the two leaves
// do not share: I's unshared ancestors root first, then J's. Single-precision
// addition does not associate, so that order is part of every result.

#include "tree/pair_series.h"

#include <cfloat>

#include "records/run_time_error.h"

namespace treeagree {
namespace {

// The length of the leading part two ancestor lists share. The parser
// pushes every node once, at one stack place; a node enters a list only
// while it is open, and while it is open the places below it cannot change.
// So two lists holding the same node at place p agree at every place before
// it, a node found at different places in the two lists cannot happen, and
// agreement is a prefix whose end a binary search over places 1..count
// finds.
int32_t sharedPrefix(const int32_t* a, const int32_t* b, int32_t count) {
  int32_t base = 0;  // places 1..base agree
  while (count > 0) {
    const int32_t half = count / 2;
    const int32_t probe = base + half + 1;
    if (a[probe] == b[probe]) {
      base = probe;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return base;
}

}  // namespace

// Only the unshared tails are walked, so a pair costs its path length
// rather than the product of the two list lengths: on the deepest
// 100-language tree (a caterpillar) 0.16 ms against 6.4 ms for the
// membership scans, on a balanced one 0.055 ms against 0.30 ms.
void buildPairSeries(int32_t NLANG, const DistanceMatrix& matrix, const TreeIndex& index,
                     PairSeries& pairs) {
  int32_t NPAIR = 0;
  for (int32_t I = 2; I <= NLANG; ++I) {
    const int32_t* ancI = index.ANC[I];
    const int32_t nI = index.NANC[I];
    for (int32_t J = 1; J < I; ++J) {
      ++NPAIR;
      pairs.matrixDist[NPAIR] = matrix.entry[I][J];
      const int32_t* ancJ = index.ANC[J];
      const int32_t nJ = index.NANC[J];
      const int32_t shared = sharedPrefix(ancI, ancJ, nI < nJ ? nI : nJ);
      float s = index.LEAFLEN[J] + index.LEAFLEN[I];
      for (int32_t p = shared + 1; p <= nI; ++p) s = s + index.NODELEN[ancI[p]];
      for (int32_t p = shared + 1; p <= nJ; ++p) s = s + index.NODELEN[ancJ[p]];
      pairs.treeDist[NPAIR] = s;
    }
  }
  pairs.NPAIR = NPAIR;

  // Lengths are never negative, so a sum that overflowed stays infinite to
  // the end of its pair; one look at each result finds the fault, and
  // nothing has been written that it could come too late for.
  for (int32_t k = 1; k <= NPAIR; ++k) {
    if (!(pairs.treeDist[k] <= FLT_MAX)) failMath(codes::kMathOverflow);
  }
}

}  // namespace treeagree
