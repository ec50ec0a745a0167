// The counting engine of analyses that count the same data many times
// over: concordant and discordant pairs of pairs for any number of
// languages, and for any permutation of the matrix's languages
// against the tree's, with the classification of treeagree bit for bit.
//
// A pair of pairs of entries (tI, mI), (tJ, mJ) (floats) has the product
// P = (tI - tJ)(mI - mJ) in double precision; it is discordant when
// P < -t, concordant when float(P) > t (P >= kUpperEdge, the same test),
// tied otherwise (t the single-precision number nearest 0.0001).
//
// The count is the sorted count. With finite entries the sign of P is the
// sign of the two changes, so the pairs of pairs ordered alike (POS) and
// oppositely (NEG) come from ranks alone: the entries in the order of the
// tree values, and a count of the matrix ranks met so far, taken run of
// equal tree values by run (Knight's method). The pairs of pairs near the
// tie band (-t <= P < kUpperEdge, P != 0) are then enumerated and taken off:
// with widths a (tree) and b (matrix) whose product fl(a b) is at least
// kUpperEdge, every such pair of pairs has 0 < |dT| <= a (a window after
// each run in the tree order) or 0 < |dM| <= b with |dT| > a (the same in
// the matrix order). fl(x - y) is monotone in x, so each window is a
// contiguous range whose end only moves forward; rounding is symmetric, so
// taking a pair of pairs in the sorted order rather than the order of the
// definition gives the same P.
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
#include <span>
#include <vector>

namespace treeagree::engine {

// Entry k of a series belongs to the language pair (i, j), i > j, languages
// counted from 0: k = i(i-1)/2 + j, the order of treeagree's series.
inline uint64_t pairIndex(uint32_t i, uint32_t j) {
  return i > j ? uint64_t{i} * (i - 1) / 2 + j : uint64_t{j} * (j - 1) / 2 + i;
}
inline uint64_t pairCount(uint64_t languages) {
  return languages < 2 ? 0 : languages * (languages - 1) / 2;
}

struct PairCounts {
  int64_t concordant = 0;
  int64_t discordant = 0;
  bool overflow = false;  // some product beyond the single-precision range
  friend bool operator==(const PairCounts&, const PairCounts&) = default;
};

// Widths the engine may split the band with (tree width, matrix width).
struct Split {
  double tree;
  double matrix;
};
std::span<const Split> bandSplits();

// One series sorted, its runs of equal values and, for every split, the end
// of the window after each run.
struct SortedSide {
  std::vector<float> value;     // ascending
  std::vector<uint32_t> pair;   // the pair index of each sorted place
  std::vector<uint32_t> first;  // the pair's languages (i, j), i > j
  std::vector<uint32_t> second;
  std::vector<uint32_t> runStart;  // run r is [runStart[r], runStart[r + 1])
  // [split][run]: a run index; the matrix has every split's, a tree only
  // its own split's.
  std::vector<std::vector<uint32_t>> windowEnd;
  std::vector<uint64_t> windowPairs;  // [split]
  double low = 0, high = 0;           // the range of the values
  std::size_t runs() const { return runStart.size() - 1; }
};

class MatrixSide;

// The tree distances of one tree, in pair order, sorted, with the windows of
// the split that suits it and `matrix` best (the fewest pairs of pairs).
class TreeSide {
 public:
  TreeSide(uint32_t languages, std::span<const float> distances, const MatrixSide& matrix);
  std::size_t split() const { return split_; }
  uint32_t languages() const { return languages_; }
  std::span<const float> values() const { return values_; }
  const SortedSide& sorted() const { return sorted_; }

 private:
  uint32_t languages_;
  std::vector<float> values_;
  SortedSide sorted_;
  std::size_t split_ = 0;
};

// The matrix distances in pair order, sorted, with the dense rank of each
// pair's value (equal values share a rank; -0.0 and 0.0 are equal).
class MatrixSide {
 public:
  MatrixSide(uint32_t languages, std::span<const float> distances);
  uint32_t languages() const { return languages_; }
  std::span<const float> values() const { return values_; }
  const SortedSide& sorted() const { return sorted_; }
  std::span<const uint32_t> rank() const { return rank_; }
  uint32_t ranks() const { return ranks_; }

 private:
  uint32_t languages_;
  std::vector<float> values_;
  std::vector<uint32_t> rank_;
  uint32_t ranks_ = 0;
  SortedSide sorted_;
};

// The arrays of the band's count by buckets, kept from count to count
// (fresh arrays of this size are fresh pages, which many threads counting
// at once fault in against each other).
struct BucketArrays {
  std::vector<uint32_t> start, fineStart, fineFirst;
  std::vector<float> own, other, fineOwn, fineOther;
};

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
  // How the band's windows are counted: by buckets where they are large
  // (the default), always, always and with the parts of bucket pairs that
  // lie wholly in the band counted by their sizes wherever they can be
  // (rather than only where they hold many places), or never (the tests
  // run every way).
  enum class Bucketing { kLargeWindows, kAlways, kAlwaysByParts, kNever };
  void setBucketing(Bucketing bucketing) { bucketing_ = bucketing; }
  // Whether the count by buckets may use the vector loops of this machine
  // (the default); off, it runs its portable loops (for the tests).
  void setVectorLoops(bool on) { vectorLoops_ = on; }
  // Threads one count may run the band on (1, the default: a caller that
  // runs many counts at once gives each its own thread instead).
  void setThreads(unsigned threads) { threads_ = std::max(1u, threads); }

  // How the last count was made, for tests and the progress display.
  bool lastEnumerated() const { return lastEnumerated_; }
  uint64_t lastWindowPairs() const { return lastWindowPairs_; }

 private:
  std::vector<uint32_t> rank_;    // per tree place
  std::vector<float> matrixOwn_;  // per tree place
  std::vector<float> treeOther_;  // per matrix place
  std::vector<float> permuted_;   // the matrix in pair order, permuted
  std::vector<uint32_t> inverse_;
  std::vector<uint32_t> fenwick_;
  std::vector<uint32_t> seen_;
  BucketArrays buckets_;
  bool screening_ = true;
  bool vectorLoops_ = true;
  Bucketing bucketing_ = Bucketing::kLargeWindows;
  unsigned threads_ = 1;
  bool lastEnumerated_ = false;
  uint64_t lastWindowPairs_ = 0;
};

// Every pair of pairs, one after the other, as the statistic is defined: the
// reference the engine is tested against, and what it falls back to where
// the windows would hold more pairs of pairs than enumerating all of them
// costs (or a product may overflow).
PairCounts enumerateCounts(std::span<const float> tree, std::span<const float> matrix);

}  // namespace treeagree::engine

#endif  // TREEAGREE_LIB_ENGINE_ENGINE_H_
