// The counting engine of analyses that count the same data many times
// over: concordant and discordant pairs of pairs for any number of
// languages, and for any permutation of the matrix's languages against the
// tree's, with the classification of treeagree bit for bit.
//
// Below, tI, mI are the entries of pair I (floats), dT = fl(tI - tJ) and
// dM = fl(mI - mJ) their changes in double precision, P = fl(dT dM), t the
// single-precision number nearest 0.0001 and m = kUpperEdge. A pair of
// pairs is discordant when P < -t and concordant when float(P) > t, that
// is P >= m (agreement_kernels.h); tied otherwise. Why counting from sorts
// gives exactly these counts (docs/engine.md has the same with the bounds
// of the count by buckets and of the screening):
//
// 1. The sign of P is sign(dT) sign(dM), for finite entries. Floats are
//    integer multiples of 2^-149 below 2^128, so a change between two
//    unequal floats is at least 2^-149 and below 2^129 in magnitude: a
//    normal double after rounding, never zero and never infinite. The exact
//    product of two such changes lies between 2^-298 and 2^258, inside the
//    normal doubles, so it rounds to a nonzero P of the same sign. And
//    dT = 0 exactly when tI == tJ (so -0.0 and 0.0 count as equal), which
//    makes P = +-0.0: neither below -t nor at least m, a tie.
//
// 2. So POS = #(P > 0), the pairs of pairs ordered alike in both series,
//    and NEG = #(P < 0), those ordered oppositely, come from ranks alone:
//    the entries in the order of the tree values, and a count of the
//    matrix ranks met so far, taken run of equal tree values by run
//    (Knight's method; CountScratch::count).
//
// 3. A pair of pairs with P != 0 is concordant when P >= m and discordant
//    when P < -t; otherwise it is in the band, -t <= P < m, so |P| < m. Let
//    a and b be doubles with fl(a b) >= m (a split's tree and matrix
//    widths). If |dT| > a and |dM| > b, the exact product exceeds a b, and
//    rounding is monotone, so |P| >= fl(a b) >= m: not in the band. Every
//    band pair of pairs therefore lies in one of two disjoint sets:
//      set 1: 0 < |dT| <= a;
//      set 2: 0 < |dM| <= b and |dT| > a.
//    Set 1 is, in the order of the tree values, a window after each run of
//    equal values: fl(x - y) is monotone in x (the exact change is, and so
//    is rounding), so the entries x after y's run with fl(x - y) <= a are
//    contiguous, and the window's end moves only forward as y grows
//    (fl(x - y) falls as y grows). Set 2 is the same window in the order of
//    the matrix values, less its pairs of pairs with |dT| <= a. The band's
//    pairs of pairs of the two sets are counted in
//      BANDPOS = #(0 < P < m)  and  BANDNEG = #(-t <= P < 0)
//    (window_count.h one by one, bucket_count.h by buckets), and then
//    concordant = POS - BANDPOS and discordant = NEG - BANDNEG.
//
// 4. The windows take the two entries of a pair of pairs in sorted order,
//    not in the order (I, J) of the definition. The P is the same double:
//    rounding to nearest is symmetric, so exchanging the entries negates dT
//    and dM exactly, and fl((-x)(-y)) = fl(x y).
//
// All of this needs finite entries (the readers hand over no others), and
// the single-precision screening also round to nearest with subnormals kept
// (x86: neither flush to zero nor denormals are zero; otherwise the band is
// counted in double precision). Series where some product may overflow
// single precision are enumerated, every product tested.
//
// Permuting the languages of the matrix moves matrix values between pairs
// but changes neither the set of matrix values nor the tree values, so the
// tree order, the matrix order, their windows and the number of pairs of
// pairs the windows hold are prepared once (TreeSide, MatrixSide) and serve
// every permutation.
#ifndef TREEAGREE_LIB_ENGINE_ENGINE_H_
#define TREEAGREE_LIB_ENGINE_ENGINE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/band_hierarchy.h"
#include "engine/bucket_count.h"
#include "engine/enumeration.h"
#include "engine/knight_count.h"
#include "engine/sorted_side.h"

namespace treeagree::engine {

// Entry k of a series belongs to the language pair (i, j), i > j, languages
// counted from 0: k = i(i-1)/2 + j, the order of treeagree's series.
inline uint64_t pairIndex(uint32_t i, uint32_t j) {
  return i > j ? uint64_t{i} * (i - 1) / 2 + j : uint64_t{j} * (j - 1) / 2 + i;
}
inline uint64_t pairCount(uint64_t languages) {
  return languages < 2 ? 0 : languages * (languages - 1) / 2;
}

// What one count may use; each thread keeps its own.
class CountScratch {
 public:
  // The counts of the tree against the matrix whose language i is language
  // permutation[i] of `matrix` (the identity when empty). The two sides
  // must have the same number of languages and finite values.
  PairCounts count(const TreeSide& tree, const MatrixSide& matrix,
                   std::span<const uint32_t> permutation = {});

  // Whether the band may be screened in single precision (the default);
  // off, it is counted in double precision throughout (for the tests).
  void setScreening(bool on) { screening_ = on; }
  // How the band is counted: by the hierarchy of buckets over all pairs of
  // pairs where the windows hold most of them, the windows by buckets where
  // they are large and one by one where they are small (the default); the
  // windows by buckets always; the same with the parts of bucket pairs that
  // lie wholly in the band counted by their sizes wherever they can be
  // (rather than only where they hold many places); the windows one by one
  // always; by the hierarchy always, or so with the parts by their sizes
  // (the tests run every way).
  enum class Bucketing {
    kLargeWindows,
    kAlways,
    kAlwaysByParts,
    kNever,
    kHierarchy,
    kHierarchyByParts
  };
  void setBucketing(Bucketing bucketing) { bucketing_ = bucketing; }
  // Whether the band may be counted with the vector loops of this machine
  // (the default); off, the portable loops run (for the tests).
  void setVectorLoops(bool on) { vectorLoops_ = on; }
  // Threads one count may run on, Knight's count and the band (1, the
  // default: a caller that runs many counts at once gives each its own
  // thread instead).
  void setThreads(unsigned threads) { threads_ = std::max(1u, threads); }
  unsigned threads() const { return threads_; }
  // The places below which the hierarchy of buckets cuts no task for its
  // memory (kTaskPlaces; smaller for the tests, which cut small series so).
  void setTaskPlaces(uint64_t places) { taskPlaces_ = places; }

  // Told the share of the count done (0 to 1) as parts of a count by the
  // hierarchy of buckets finish, from the count's threads, one at a time
  // (empty: nothing is told).
  void setProgress(std::function<void(double)> progress) { progress_ = std::move(progress); }

  // How the last count was made, for tests and the progress display.
  bool lastEnumerated() const { return lastEnumerated_; }
  uint64_t lastWindowPairs() const { return lastWindowPairs_; }

 private:
  // The other series' value of every sorted place: the matrix's in the
  // tree order, then, once the tree's windows are counted, the tree's in
  // the matrix order (one array for both: a count holds 4 bytes a pair of
  // its own besides the buckets').
  std::vector<float> other_;
  KnightArrays knight_;
  std::vector<uint32_t> inverse_;
  BucketArrays buckets_;
  HierarchyArrays hierarchy_;
  bool screening_ = true;
  bool vectorLoops_ = true;
  Bucketing bucketing_ = Bucketing::kLargeWindows;
  unsigned threads_ = 1;
  uint64_t taskPlaces_ = kTaskPlaces;
  std::function<void(double)> progress_;
  bool lastEnumerated_ = false;
  uint64_t lastWindowPairs_ = 0;
};

// How a count takes the band of two sides (of series whose products cannot
// overflow): the windows one by one, by buckets, or every pair of pairs by
// the hierarchy of buckets. CountScratch::count's choice, which the
// per-pair counts (pair_counts.h) make the same way.
enum class BandWay { kWindows, kBuckets, kHierarchy };
BandWay bandWay(const TreeSide& tree, const MatrixSide& matrix,
                CountScratch::Bucketing bucketing = CountScratch::Bucketing::kLargeWindows);

}  // namespace treeagree::engine

#endif  // TREEAGREE_LIB_ENGINE_ENGINE_H_
