// The sorted count: the counts of all n(n-1)/2 pairs of pairs from sorts of
// the entries (Knight's count of signs), with only the pairs of pairs in
// windows near the tie band enumerated. Why that gives the enumeration's
// counts is the counting engine's founding proof (lib/engine/engine.h,
// docs/engine.md); this is a second, independent way to the same bits for
// the tests. It needs finite entries, round to nearest and subnormals kept;
// inputs that lack any of these, and those where some product may overflow
// single precision (Mode::kExactWithOverflowTest), go to the enumerating
// kernel, as do those that it counts faster (see sortedCountsIfFaster).
#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "agreement/sorted_count_reference.h"

#include "agreement/agreement_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace treeagree::agreement {
namespace {

// Widths of the two windows, a for the tree and b for the matrix. Only
// fl(a b) >= m matters to the counts; how the width is shared between the
// two series decides how many pairs of pairs the windows hold. Matrix
// values are read with two decimals, so their differences sit near the
// multiples of 0.01: a matrix width below 0.01 leaves those out (on the
// 100-language examples set 2 is then empty), and the tree takes the rest.
// The mirror image serves series that are the other way round. The count
// measures the windows of both and enumerates the smaller.
struct Split {
  double tree;
  double matrix;
};
inline constexpr Split kSplits[] = {{kWindowWide, kWindowNarrow}, {kWindowNarrow, kWindowWide}};
static_assert(kSplits[0].tree * kSplits[0].matrix >= kUpperEdge);
static_assert(kSplits[1].tree * kSplits[1].matrix >= kUpperEdge);

constexpr int32_t kCapacity = kMaxPairs;
// Entry indices and ranks below 2^14 share one sort item with a key.
constexpr int kIndexBits = 14;
constexpr uint64_t kIndexMask = (uint64_t{1} << kIndexBits) - 1;
static_assert(kCapacity < (1 << kIndexBits));
// Readable values after the last entry, for the vector loops.
constexpr int32_t kTail = 8;

// A key whose unsigned order is the order of the finite floats, with -0.0
// and 0.0 on the same key.
inline uint32_t orderKey(float value) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  if ((bits << 1) == 0) bits = 0;
  const uint32_t sign = 0u - (bits >> 31);
  return bits ^ (sign | 0x80000000u);
}

// The digit counts of a radix sort, filled by the pass that builds the
// items, so that the sort reads the items once a digit.
struct Histogram {
  uint16_t count[3][2048];
  void clear() { std::fill(&count[0][0], &count[0][0] + 3 * 2048, uint16_t{0}); }
  void add(uint32_t key) {
    ++count[0][key & 2047];
    ++count[1][(key >> 11) & 2047];
    ++count[2][key >> 22];
  }
};
static_assert(kCapacity <= UINT16_MAX);

// Sorts items by their upper 32 bits, whose digits `histogram` counts: least
// significant digit first, digits of 11, 11 and 10 bits, skipping a digit
// that all items share. Stable. Returns whichever of the two buffers holds
// the result. The scatter is unrolled: 4950 items took 12% less so.
uint64_t* radixSort(uint64_t* items, uint64_t* spare, int32_t n, Histogram& histogram) {
  for (int digit = 0; digit < 3; ++digit) {
    const int shift = 32 + 11 * digit;
    uint16_t* c = histogram.count[digit];
    if (c[(items[0] >> shift) & 2047] == n) continue;
    uint16_t start = 0;
    for (int d = 0; d < 2048; ++d) {
      const uint16_t size = c[d];
      c[d] = start;
      start = static_cast<uint16_t>(start + size);
    }
#pragma GCC unroll 4
    for (int32_t k = 0; k < n; ++k) {
      const uint64_t item = items[k];
      spare[c[(item >> shift) & 2047]++] = item;
    }
    std::swap(items, spare);
  }
  return items;
}

// The entries in the order of one series' values, as runs of equal values.
struct Order {
  alignas(32) float own[kCapacity + kTail];    // that series' values, ascending
  alignas(32) float other[kCapacity + kTail];  // the other series' values
  int32_t runStart[kCapacity + 1];  // run r is [runStart[r], runStart[r + 1])
  float runValue[kCapacity + 4];    // run r's value; +inf after the last run
  int32_t runs;
  int64_t tiedPairs;  // pairs of pairs within the runs
  // For each split and run r: the window is [runStart[r + 1], runStart[e])
  // with e = windowEnd[split][r].
  int32_t windowEnd[2][kCapacity];
  int64_t windowPairs[2];
};

// Inversions, pairs p < q with rank[p] > rank[q], by a counting tree of
// fan-out 16: a rank is written in base 16, and the node of each leading
// part of its digits holds, for each next digit c, the number of entries so
// far under it whose next digit exceeds c. An entry reads one lane a level
// and adds a mask of ones to one node a level: at 4950 entries this took
// 17 us, a binary Fenwick tree 50 to 75 us (seven levels of scattered
// increments for the about 100 ranks of the examples).
using Lanes16 = int16_t __attribute__((vector_size(32)));
constexpr int32_t nodesFor(int32_t ranks, int levels) {
  int32_t nodes = 0;
  for (int l = 0; l < levels; ++l) nodes += ((ranks - 1) >> (4 * (levels - l))) + 1;
  return nodes;
}
// Four levels reach every rank, and counts up to kCapacity fit the lanes.
static_assert(kCapacity <= (1 << 16) && kCapacity <= INT16_MAX);

struct InversionTree {
  Lanes16 node[nodesFor(kCapacity, 4)];  // the levels, root first
  Lanes16 below[16];                     // below[d]: ones in the lanes c < d
};

template <int kLevels>
class InversionCounter {
 public:
  InversionCounter(InversionTree& tree, int32_t ranks) : tree_(tree) {
    int32_t nodes = 0;
    for (int l = 0; l < kLevels; ++l) {
      offset_[l] = nodes;
      nodes += ((ranks - 1) >> (4 * (kLevels - l))) + 1;
    }
    std::fill(tree.node, tree.node + nodes, Lanes16{});
    for (int d = 0; d < 16; ++d) {
      for (int c = 0; c < 16; ++c) tree.below[d][c] = c < d ? 1 : 0;
    }
  }
  // The entries so far with a rank above r; then adds r.
  int32_t add(int32_t r) {
    int32_t above = 0;
    for (int l = 0; l < kLevels; ++l) {
      Lanes16& node = tree_.node[offset_[l] + (r >> (4 * (kLevels - l)))];
      const int digit = (r >> (4 * (kLevels - 1 - l))) & 15;
      above += node[digit];
      node += tree_.below[digit];
    }
    return above;
  }

 private:
  InversionTree& tree_;
  int32_t offset_[kLevels];
};

struct Scratch {
  uint64_t items[kCapacity];
  uint64_t spare[kCapacity];
  uint16_t matrixOrder[kCapacity];  // the entries in the order of the matrix values
  Histogram histogram;
  InversionTree inversionTree;
  Order byTree;
  Order byMatrix;
};

// A new run starts at p (p > 0) when its key differs from the one before.
inline bool startsRun(const uint64_t* sorted, int32_t p) {
  return (sorted[p] >> 32) != (sorted[p - 1] >> 32);
}

// What the walk of the order (tree, matrix) counts.
struct KnightCounts {
  int64_t tiedInBoth = 0;
  int64_t inversions = 0;
};

// Walks the order (tree, matrix): the tree runs and values, the pairs of
// pairs tied in both series (equal matrix ranks next to each other within a
// tree run), and the inversions of the matrix ranks.
template <int kLevels>
KnightCounts walkByTree(const Series& s, const uint64_t* sorted, int32_t matrixRanks,
                        Scratch& scratch) {
  Order& byTree = scratch.byTree;
  InversionCounter<kLevels> counter(scratch.inversionTree, matrixRanks);
  KnightCounts counts;
  int32_t runs = 0;
  int64_t tied = 0;
  int32_t sameBoth = 0;
  int32_t lastRank = -1;
  for (int32_t p = 0; p < s.n; ++p) {
    const auto rank = static_cast<int32_t>((sorted[p] >> kIndexBits) & kIndexMask);
    if (p == 0 || startsRun(sorted, p)) {
      byTree.runValue[runs] = s.tree[sorted[p] & kIndexMask];
      byTree.runStart[runs++] = p;
      sameBoth = 0;
    } else {
      sameBoth = rank == lastRank ? sameBoth + 1 : 0;
    }
    lastRank = rank;
    tied += p - byTree.runStart[runs - 1];
    counts.tiedInBoth += sameBoth;
    counts.inversions += counter.add(rank);
    const auto k = static_cast<int32_t>(sorted[p] & kIndexMask);
    byTree.own[p] = s.tree[k];
    byTree.other[p] = s.matrix[k];
  }
  byTree.runStart[runs] = s.n;
  byTree.runs = runs;
  byTree.tiedPairs = tied;
  return counts;
}

// Sorts by the matrix values, then (stably) by the tree values, which puts
// the entries in the order (tree, matrix), and fills both orders.
KnightCounts sortEntries(const Series& s, Scratch& scratch) {
  const int32_t n = s.n;
  Order& byMatrix = scratch.byMatrix;
  Histogram& histogram = scratch.histogram;
  histogram.clear();
  for (int32_t k = 1; k <= n; ++k) {
    const uint32_t key = orderKey(s.matrix[k]);
    histogram.add(key);
    scratch.items[k - 1] = (uint64_t{key} << 32) | static_cast<uint32_t>(k);
  }
  const uint64_t* sorted = radixSort(scratch.items, scratch.spare, n, histogram);
  // Walk the matrix order: runs, values, and the items of the tree sort,
  // which carry the matrix rank (the run's number) beside the entry.
  uint64_t* next = sorted == scratch.items ? scratch.spare : scratch.items;
  histogram.clear();
  int32_t runs = 0;
  int64_t tied = 0;
  for (int32_t p = 0; p < n; ++p) {
    const auto k = static_cast<int32_t>(sorted[p] & kIndexMask);
    if (p == 0 || startsRun(sorted, p)) {
      byMatrix.runValue[runs] = s.matrix[k];
      byMatrix.runStart[runs++] = p;
    }
    tied += p - byMatrix.runStart[runs - 1];
    scratch.matrixOrder[p] = static_cast<uint16_t>(k);
    const uint32_t treeKey = orderKey(s.tree[k]);
    histogram.add(treeKey);
    next[p] = (uint64_t{treeKey} << 32) | (static_cast<uint64_t>(runs - 1) << kIndexBits) |
              static_cast<uint64_t>(k);
  }
  byMatrix.runStart[runs] = n;
  byMatrix.runs = runs;
  byMatrix.tiedPairs = tied;

  uint64_t* spare = next == scratch.items ? scratch.spare : scratch.items;
  sorted = radixSort(next, spare, n, histogram);
  KnightCounts counts;
  switch ((std::bit_width(static_cast<uint32_t>(std::max(runs - 1, 1))) + 3) / 4) {
    case 1:
      counts = walkByTree<1>(s, sorted, runs, scratch);
      break;
    case 2:
      counts = walkByTree<2>(s, sorted, runs, scratch);
      break;
    case 3:
      counts = walkByTree<3>(s, sorted, runs, scratch);
      break;
    default:
      counts = walkByTree<4>(s, sorted, runs, scratch);
      break;
  }
  std::fill(scratch.byTree.own + n, scratch.byTree.own + n + kTail, 0.0f);
  std::fill(scratch.byTree.other + n, scratch.byTree.other + n + kTail, 0.0f);
  return counts;
}

// The values of the matrix order, needed only when its windows hold pairs
// of pairs: on the examples they hold none, and not writing them saves
// 40 KB of stack touched for the first time.
void fillMatrixOrder(const Series& s, Scratch& scratch) {
  Order& byMatrix = scratch.byMatrix;
  for (int32_t p = 0; p < s.n; ++p) {
    const int32_t k = scratch.matrixOrder[p];
    byMatrix.own[p] = s.matrix[k];
    byMatrix.other[p] = s.tree[k];
  }
  std::fill(byMatrix.own + s.n, byMatrix.own + s.n + kTail, 0.0f);
  std::fill(byMatrix.other + s.n, byMatrix.other + s.n + kTail, 0.0f);
}

// The windows of both widths, run by run, and the pairs of pairs they hold
// (past the runs of equal values, which hold only ties). A window's end
// moves on by the number of the next four runs within its width, which, the
// test being monotone, are the first ones: one step a run, as a rule,
// without the unpredictable loop exit of moving on one run at a time. On
// 4950 distinct values this took 120 us, one run at a time 400 us.
void measureWindows(Order& order, const double (&width)[2]) {
  const int32_t runs = order.runs;
  const int32_t* runStart = order.runStart;
  const float* value = order.runValue;
  std::fill(order.runValue + runs, order.runValue + runs + 4, INFINITY);
  int32_t end[2] = {0, 0};
  int64_t pairs[2] = {0, 0};
  for (int32_t r = 0; r < runs; ++r) {
    const double from = value[r];
    const int64_t size = runStart[r + 1] - runStart[r];
    for (int split = 0; split < 2; ++split) {
      const double w = width[split];
      int32_t& e = end[split];
      for (;;) {
        const int32_t within = (static_cast<double>(value[e]) - from <= w) +
                               (static_cast<double>(value[e + 1]) - from <= w) +
                               (static_cast<double>(value[e + 2]) - from <= w) +
                               (static_cast<double>(value[e + 3]) - from <= w);
        e += within;
        if (within < 4) break;
      }
      order.windowEnd[split][r] = e;
      pairs[split] += size * (runStart[e] - runStart[r + 1]);
    }
  }
  order.windowPairs[0] = pairs[0];
  order.windowPairs[1] = pairs[1];
}

// Counts into bandPos and bandNeg the band pairs of pairs (p, q) of the
// windows: p in run r, q in r's window. With kSkipNear, those whose other
// difference is at most `near` in magnitude are left out (set 1 has them).
template <bool kSkipNear>
void countBandPortable(const Order& order, const int32_t* windowEnd, double near,
                       int64_t& bandPos, int64_t& bandNeg) {
  int64_t pos = 0, neg = 0;
  for (int32_t r = 0; r < order.runs; ++r) {
    const int32_t from = order.runStart[r + 1];
    const int32_t to = order.runStart[windowEnd[r]];
    for (int32_t p = order.runStart[r]; p < from; ++p) {
      const double own = order.own[p];
      const double other = order.other[p];
      for (int32_t q = from; q < to; ++q) {
        const double dOwn = static_cast<double>(order.own[q]) - own;
        const double dOther = static_cast<double>(order.other[q]) - other;
        const double P = dOwn * dOther;
        const bool counted = !kSkipNear || std::fabs(dOther) > near;
        pos += counted & (P > 0.0) & (P < kUpperEdge);
        neg += counted & (P < 0.0) & (P >= kLowerThreshold);
      }
    }
  }
  bandPos += pos;
  bandNeg += neg;
}

#if defined(__x86_64__)
#define TREEAGREE_SORTED_AVX2 __attribute__((target("avx2")))

// The loop above, 4 pairs of pairs a step. A row's last, partial step
// reads up to 3 entries past its window (the arrays have kTail readable
// values after the last entry) and masks them out; the full steps before
// it need no mask.
template <bool kSkipNear>
TREEAGREE_SORTED_AVX2 void countBandAvx2(const Order& order, const int32_t* windowEnd,
                                         double near, int64_t& bandPos, int64_t& bandNeg) {
  alignas(32) static constexpr int64_t kKeep[8] = {-1, -1, -1, -1, 0, 0, 0, 0};
  const __m256d zero = _mm256_setzero_pd();
  const __m256d upper = _mm256_set1_pd(kUpperEdge);
  const __m256d lower = _mm256_set1_pd(kLowerThreshold);
  const __m256d nearV = _mm256_set1_pd(near);
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  // Sums of all-ones lanes, so they count down.
  __m256i pos = _mm256_setzero_si256(), neg = _mm256_setzero_si256();
  // One step at q; when `masked` holds (or kSkipNear), only the lanes that
  // `keep` holds count.
  auto step = [&](auto masked, int32_t q, __m256d own, __m256d other, __m256d keep)
                  TREEAGREE_SORTED_AVX2 {
    const __m256d dOwn = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(order.own + q)), own);
    const __m256d dOther = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(order.other + q)), other);
    const __m256d P = _mm256_mul_pd(dOwn, dOther);
    __m256d isPos = _mm256_and_pd(_mm256_cmp_pd(P, zero, _CMP_GT_OQ),
                                  _mm256_cmp_pd(P, upper, _CMP_LT_OQ));
    __m256d isNeg = _mm256_and_pd(_mm256_cmp_pd(P, zero, _CMP_LT_OQ),
                                  _mm256_cmp_pd(P, lower, _CMP_GE_OQ));
    if constexpr (kSkipNear) {
      keep = _mm256_and_pd(keep,
                           _mm256_cmp_pd(_mm256_and_pd(dOther, absMask), nearV, _CMP_GT_OQ));
    }
    if constexpr (kSkipNear || decltype(masked)::value) {
      isPos = _mm256_and_pd(keep, isPos);
      isNeg = _mm256_and_pd(keep, isNeg);
    }
    pos = _mm256_add_epi64(pos, _mm256_castpd_si256(isPos));
    neg = _mm256_add_epi64(neg, _mm256_castpd_si256(isNeg));
  };
  const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  for (int32_t r = 0; r < order.runs; ++r) {
    const int32_t from = order.runStart[r + 1];
    const int32_t to = order.runStart[windowEnd[r]];
    if (from == to) continue;
    const int32_t full = from + (to - from) / 4 * 4;
    const __m256d keepLast = _mm256_castsi256_pd(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kKeep + 4 - (to - full))));
    for (int32_t p = order.runStart[r]; p < from; ++p) {
      const __m256d own = _mm256_set1_pd(order.own[p]);
      const __m256d other = _mm256_set1_pd(order.other[p]);
      for (int32_t q = from; q < full; q += 4) step(std::false_type{}, q, own, other, all);
      if (full < to) step(std::true_type{}, full, own, other, keepLast);
    }
  }
  alignas(32) int64_t p4[4], n4[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(p4), pos);
  _mm256_store_si256(reinterpret_cast<__m256i*>(n4), neg);
  bandPos -= p4[0] + p4[1] + p4[2] + p4[3];
  bandNeg -= n4[0] + n4[1] + n4[2] + n4[3];
}
#endif

template <bool kSkipNear>
void countBand(const Order& order, const int32_t* windowEnd, double near, bool vectorLoops,
               int64_t& bandPos, int64_t& bandNeg) {
#if defined(__x86_64__)
  if (vectorLoops && __builtin_cpu_supports("avx2")) {
    return countBandAvx2<kSkipNear>(order, windowEnd, near, bandPos, bandNeg);
  }
#endif
  countBandPortable<kSkipNear>(order, windowEnd, near, bandPos, bandNeg);
}

// Round to nearest, no flush to zero, subnormals kept.
bool defaultEnvironment() {
#if defined(__x86_64__)
  return (_mm_getcsr() & 0xE040u) == 0;
#else
  return std::fegetround() == FE_TONEAREST;
#endif
}

bool allFinite(const Series& s) {
  uint32_t largest = 0;
  for (int32_t k = 1; k <= s.n; ++k) {
    largest = std::max(largest, std::bit_cast<uint32_t>(s.tree[k]) & 0x7FFFFFFFu);
    largest = std::max(largest, std::bit_cast<uint32_t>(s.matrix[k]) & 0x7FFFFFFFu);
  }
  return largest < 0x7F800000u;
}

}  // namespace

std::optional<Counts> sortedCounts(const Series& series, Mode mode, int64_t maxWindowPairs,
                                   bool vectorLoops) {
  const int32_t n = series.n;
  if (n < 2) return Counts{0, 0, false};
  // kScreen implies finite entries (no NaN, ranges below 2^31).
  if (mode == Mode::kExactWithOverflowTest || n > kCapacity || !defaultEnvironment() ||
      (mode != Mode::kScreen && !allFinite(series))) {
    return std::nullopt;
  }
  // On the stack, not static: static thread-local storage of this size
  // added about 45 us to the start of every process, used or not.
  Scratch scratch;
  const KnightCounts knight = sortEntries(series, scratch);
  Order& byTree = scratch.byTree;
  Order& byMatrix = scratch.byMatrix;
  measureWindows(byTree, {kSplits[0].tree, kSplits[1].tree});
  measureWindows(byMatrix, {kSplits[0].matrix, kSplits[1].matrix});
  const int64_t pairs0 = byTree.windowPairs[0] + byMatrix.windowPairs[0];
  const int64_t pairs1 = byTree.windowPairs[1] + byMatrix.windowPairs[1];
  const int split = pairs1 < pairs0 ? 1 : 0;
  if (std::min(pairs0, pairs1) > maxWindowPairs) return std::nullopt;

  const int64_t all = int64_t{n} * (n - 1) / 2;
  const int64_t negative = knight.inversions;
  const int64_t positive =
      all - byTree.tiedPairs - byMatrix.tiedPairs + knight.tiedInBoth - knight.inversions;
  int64_t bandPos = 0, bandNeg = 0;
  countBand<false>(byTree, byTree.windowEnd[split], 0.0, vectorLoops, bandPos, bandNeg);
  if (byMatrix.windowPairs[split] > 0) {
    fillMatrixOrder(series, scratch);
    countBand<true>(byMatrix, byMatrix.windowEnd[split], kSplits[split].tree, vectorLoops,
                    bandPos, bandNeg);
  }
  return Counts{positive - bandPos, negative - bandNeg, false};
}

// Where sorting pays, as bench/agreement_bench.cc measures it (BM_SortedFrom,
// BM_SortedUpTo; AVX2 machine). Below about 660 entries the enumeration
// takes less than the sorts alone (512: 27 us sorted, 19 us enumerated;
// 1024: 47 us and 76 us). Once sorted, the windows cost about 0.59 ns a pair
// of pairs against 1.72 ms for enumerating all 12,248,775 at 4950 entries,
// so enumerating wins past about 24% of all pairs of pairs in the windows.
inline constexpr int32_t kMinEntries = 700;
inline constexpr int64_t kWindowShareDivisor = 4;

std::optional<Counts> sortedCountsIfFaster(const Series& series, Mode mode) {
  const int32_t n = series.n;
  if (n < kMinEntries) return std::nullopt;
  return sortedCounts(series, mode, int64_t{n} * (n - 1) / 2 / kWindowShareDivisor);
}

}  // namespace treeagree::agreement

namespace treeagree {

AgreementResult computeAgreementSorted(const PairSeries& pairs) {
  if (pairs.NPAIR >= 2) {
    // The sorted count reads the series in place; only the enumeration it
    // may hand the series to needs the aligned copy. Not making the copy
    // spares each call 80 KB of stack (on first touch, page faults: about
    // 60 us).
    const agreement::Series inPlace{pairs.treeDist, pairs.matrixDist, pairs.NPAIR};
    if (const auto counts =
            agreement::sortedCountsIfFaster(inPlace, agreement::chooseMode(inPlace))) {
      return agreement::resultFromCounts(
          pairs.NPAIR, static_cast<int32_t>(counts->concordant + counts->discordant),
          static_cast<int32_t>(counts->discordant));
    }
  }
  return computeAgreementWith(availableKernels().front(), pairs);
}

}  // namespace treeagree
