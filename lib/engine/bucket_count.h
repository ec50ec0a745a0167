// The band of one side's windows counted by buckets: the sorted values cut
// into buckets a fraction of the window wide, each bucket's places sorted
// by the other series, so that a pair of buckets counts the parts of its
// pairs of pairs that lie surely in the band by their sizes and tests only
// the candidates between (see docs/engine.md).
#ifndef TREEAGREE_LIB_ENGINE_BUCKET_COUNT_H_
#define TREEAGREE_LIB_ENGINE_BUCKET_COUNT_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/sorted_side.h"

namespace treeagree::engine {

// The arrays of the band's count by buckets, kept from count to count
// (fresh arrays of this size are fresh pages, which many threads counting
// at once fault in against each other).
struct BucketArrays {
  std::vector<uint32_t> start, fineStart, fineFirst;
  std::vector<float> own;  // every place, each bucket's by the other series
  // A counting thread's fine buckets of the bucket in hand and the next,
  // each by the other series (`held`: the first of the two).
  // Each position's place, where pairs of pairs are told to their places.
  std::vector<uint32_t> place;
  struct Fine {
    std::vector<float> own, other;
    std::vector<uint32_t> place;
    std::size_t held = SIZE_MAX;
  };
  Fine fine;  // the calling thread's
};

// The counts of countWindows (the same arguments, the window given by its
// width w), by buckets, the other series (n + kTail values) left with each
// bucket's values in their own order; with allParts the parts in the band are counted by
// their sizes wherever there are some. Runs on up to `threads` threads.
void countBucketed(bool skipNear, const SortedSide& side, float* other, double w,
                   double near, bool screen, bool allParts, bool vectorLoops, unsigned threads,
                   BucketArrays& arrays, int64_t& bandPos, int64_t& bandNeg);

// The same pairs of pairs, each told to both of its places: added to
// above[p] and above[q] for 0 < P < kUpperEdge and to below[p] and below[q]
// for -t <= P < 0 (p, q sorted places; the per-pair counts of
// pair_counts.h), the other series left so too. One thread.
void tellBucketed(bool skipNear, const SortedSide& side, float* other, double w,
                  double near, bool screen, bool vectorLoops, BucketArrays& arrays,
                  uint32_t* above, uint32_t* below);

}  // namespace treeagree::engine

#endif  // TREEAGREE_LIB_ENGINE_BUCKET_COUNT_H_
