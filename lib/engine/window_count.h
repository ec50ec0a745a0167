// The band of one side's windows counted pair of pairs by pair of pairs:
// for every run of the sorted series, its places against those of the
// window after it (see docs/engine.md), for windows small enough that
// sorting buckets would cost more.
#ifndef TREEAGREE_LIB_ENGINE_WINDOW_COUNT_H_
#define TREEAGREE_LIB_ENGINE_WINDOW_COUNT_H_

#include <cstdint>

#include "engine/sorted_side.h"

namespace treeagree::engine {

// Adds to bandPos the pairs of pairs of the windows with 0 < P < kUpperEdge
// and to bandNeg those with -t <= P < 0, `other` holding the other series'
// value of every sorted place (kTail readable values after them); with
// skipNear those whose other change is at most `near` in magnitude are
// left out (the tree's windows hold them). `pairs` is what the windows
// hold; they run on up to `threads` threads.
void countWindows(bool skipNear, const SortedSide& side, const float* other,
                  const uint32_t* windowEnd, double near, bool screen, bool vectorLoops,
                  uint64_t pairs, unsigned threads, int64_t& bandPos, int64_t& bandNeg);

}  // namespace treeagree::engine

#endif  // TREEAGREE_LIB_ENGINE_WINDOW_COUNT_H_
