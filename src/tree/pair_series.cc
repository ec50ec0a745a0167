// The tree distance of a language pair is the sum, in single precision, of
// the two leaf branches and the branches above every ancestor the two leaves
// do not share: I's unshared ancestors root first, then J's. Single-precision
// addition does not associate, so that order is part of every result.

#include "tree/pair_series.h"

#include <algorithm>
#include <cfloat>

#include "records/run_time_error.h"
#include "tree/shared_ancestors.h"

namespace treeagree {
namespace {

// Four lanes of single precision, and their lane masks.
using Sums = float __attribute__((vector_size(16)));
using Masks = int32_t __attribute__((vector_size(16)));

// term in the lanes of mask, +0 in the others. Adding +0 leaves a sum
// exactly as it is unless the sum is -0, and no sum here is: branch lengths
// have no sign, so every sum starts at +0 or above and only grows. The
// mask is off the chain of additions, so a step costs one addition.
inline Sums masked(Masks mask, float term) {
  return reinterpret_cast<Sums>(mask & reinterpret_cast<Masks>(Sums{} + term));
}

}  // namespace

// Only the unshared tails are walked, so a pair costs its path length
// rather than the product of the two list lengths. Each sum is a chain of
// dependent additions; for the pairs (I, J) to (I, J + 3) the terms of I's
// tail are the same places of one list, so these pairs take them side by
// side in four lanes: place p of I's list counts in the lanes that share
// fewer than p places, and the other lanes add +0. The J tails, a list of
// their own in every lane, follow lane by lane (gathered into four lanes
// they would cost more than they save). Each pair's additions stay in its
// own order, so every sum is the one the pair alone would give.
void buildPairSeries(int32_t NLANG, const DistanceMatrix& matrix, const TreeIndex& index,
                     PairSeries& pairs) {
  // LEAFLEN with room for the lanes past the last language.
  alignas(16) float leaf[kMaxLanguages + 4] = {};
  for (int32_t L = 1; L <= NLANG; ++L) leaf[L] = index.LEAFLEN[L];
  int32_t NPAIR = 0;
  for (int32_t I = 2; I <= NLANG; ++I) {
    const int32_t* ancI = index.ANC[I];
    const int32_t nI = index.NANC[I];
    for (int32_t J0 = 1; J0 < I; J0 += 4) {
      const int32_t count = std::min(4, I - J0);
      // Lanes past I - 1 share all of I's places: they add nothing.
      alignas(16) int32_t sharedPlaces[4] = {nI, nI, nI, nI};
      for (int k = 0; k < count; ++k) {
        const int32_t nJ = index.NANC[J0 + k];
        // Place p of a list is ANC(L, p), from 1.
        sharedPlaces[k] = static_cast<int32_t>(sharedAncestors(
            ancI + 1, index.ANC[J0 + k] + 1, static_cast<std::size_t>(nI < nJ ? nI : nJ)));
      }
      Masks shared;
      __builtin_memcpy(&shared, sharedPlaces, sizeof shared);
      Sums s;
      __builtin_memcpy(&s, leaf + J0, sizeof s);
      s = s + leaf[I];
      const int32_t fewest = std::min(std::min(sharedPlaces[0], sharedPlaces[1]),
                                      std::min(sharedPlaces[2], sharedPlaces[3]));
      for (int32_t p = fewest + 1; p <= nI; ++p) {
        s = s + masked(p > shared, index.NODELEN[ancI[p]]);
      }
      alignas(16) float sums[4];
      __builtin_memcpy(sums, &s, sizeof s);
      for (int k = 0; k < count; ++k) {
        const int32_t* ancJ = index.ANC[J0 + k];
        const int32_t nJ = index.NANC[J0 + k];
        float sum = sums[k];
        for (int32_t p = sharedPlaces[k] + 1; p <= nJ; ++p) sum = sum + index.NODELEN[ancJ[p]];
        pairs.matrixDist[NPAIR + 1 + k] = matrix.entry[I][J0 + k];
        pairs.treeDist[NPAIR + 1 + k] = sum;
      }
      NPAIR += count;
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
