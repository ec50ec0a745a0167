// The pair series by the definition's own steps: for each pair, the two
// ancestor lists scanned in full for the nodes they do not share.

#include "tree/pair_series_reference.h"

#include <cmath>

#include "records/run_time_error.h"

namespace treeagree {
namespace {

// Whether `node` is one of list(1..count).
bool inList(int32_t node, const int32_t* list, int32_t count) {
  for (int32_t p = 1; p <= count; ++p) {
    if (list[p] == node) return true;
  }
  return false;
}

}  // namespace

void buildPairSeriesReference(int32_t NLANG, const DistanceMatrix& matrix, const TreeIndex& index,
                              PairSeries& pairs) {
  pairs.NPAIR = 0;
  for (int32_t I = 2; I <= NLANG; ++I) {
    for (int32_t J = 1; J <= I - 1; ++J) {
      pairs.NPAIR = pairs.NPAIR + 1;
      const int32_t k = pairs.NPAIR;
      pairs.matrixDist[k] = matrix.entry[I][J];
      float s = index.LEAFLEN[J] + index.LEAFLEN[I];
      if (std::isinf(s)) failMath(codes::kMathOverflow);
      for (int32_t p = 1; p <= index.NANC[I]; ++p) {
        const int32_t A = index.ANC[I][p];
        if (!inList(A, index.ANC[J], index.NANC[J])) {
          s = s + index.NODELEN[A];
          if (std::isinf(s)) failMath(codes::kMathOverflow);
        }
      }
      for (int32_t p = 1; p <= index.NANC[J]; ++p) {
        const int32_t A = index.ANC[J][p];
        if (!inList(A, index.ANC[I], index.NANC[I])) {
          s = s + index.NODELEN[A];
          if (std::isinf(s)) failMath(codes::kMathOverflow);
        }
      }
      pairs.treeDist[k] = s;
    }
  }
}

}  // namespace treeagree
