// The band of every pair of pairs of one sorted series, without windows:
// a hierarchy of buckets over the sorted values, each bucket's places in
// the order of the other series, so that a pair of buckets whose own
// changes are tightly bounded counts the parts of its pairs of pairs that
// lie surely in the band by their sizes and tests only the thin shell of
// candidates between (docs/engine.md). Where the band's windows would hold
// most pairs of pairs (ultrametric trees, distances at a small scale) it
// counts in time near pairs x log pairs, where testing the windows one by
// one would cost pairs squared.
#ifndef TREEAGREE_LIB_ENGINE_BAND_HIERARCHY_H_
#define TREEAGREE_LIB_ENGINE_BAND_HIERARCHY_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/sorted_side.h"

namespace treeagree::engine {

// The hierarchy's buckets (kept from count to count) and, where the whole
// series is counted as one (tellHierarchy), all places in the order of the
// other series.
struct HierarchyArrays {
  struct Node {
    uint32_t begin, end;  // places of the sorted series
    uint32_t child;       // the first of its two children; 0: none
    uint32_t level;
    float otherLow, otherHigh;  // the least and greatest other value of its places
  };
  std::vector<Node> nodes;
  std::vector<float> own, other;  // every place, in the order of the other series
  // The sorted place at each position of that order, where pairs of pairs
  // are told to their places.
  std::vector<uint32_t> place;
  double leastGap = 0;  // the least change between two different other values
};

// Adds to bandPos the pairs of pairs (p, q) of the sorted places with
// 0 < P < kUpperEdge and to bandNeg those with -t <= P < 0, `other` the
// other series' value of every sorted place (kTail readable values after
// them), `otherSide` that series sorted (for its least gap: leastGap); on
// up to `threads` threads. With allParts the parts surely in the band are
// counted by their sizes wherever there are some. `progress`, where given,
// hears the share of the pairs of pairs done as parts finish (from the
// counting threads, one at a time).
//
// The count is cut into tasks (a bucket, or a pair of buckets), each of
// at most about 1/16 of the places a thread (and not below taskPlaces)
// where the buckets can be cut, and each task's places are sorted by the
// other series on the thread that counts it: no copy of the whole series
// in that order is held, and a thread's buffers hold a few times its
// task's places, not the series'.
// (An ultrametric tree at 1,000 languages, 499,500 places, in tasks of at
// most 16,384 places: a permuting thread's count holds 26 bytes a pair in
// all rather than 60, in the same time.)
inline constexpr uint64_t kTaskPlaces = uint64_t{1} << 14;
void countHierarchy(const SortedSide& side, const float* other, const SortedSide& otherSide,
                    bool screen, bool allParts, bool vectorLoops, unsigned threads,
                    uint64_t taskPlaces, HierarchyArrays& arrays, int64_t& bandPos,
                    int64_t& bandNeg, const std::function<void(double)>& progress = {});

// The same pairs of pairs, each told to both of its places: added to
// above[p] and above[q] for 0 < P < kUpperEdge and to below[p] and below[q]
// for -t <= P < 0 (p, q sorted places; the per-pair counts of
// pair_counts.h). One thread.
void tellHierarchy(const SortedSide& side, const float* other, bool screen, bool vectorLoops,
                   HierarchyArrays& arrays, uint32_t* above, uint32_t* below);

}  // namespace treeagree::engine

#endif  // TREEAGREE_LIB_ENGINE_BAND_HIERARCHY_H_
