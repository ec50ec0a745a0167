#include "engine/engine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <atomic>
#include <thread>

#include "agreement/agreement_kernels.h"
#include "agreement/agreement_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace treeagree::engine {
namespace {

using agreement::kLowerThreshold;
using agreement::kOverflowEdge;
using agreement::kUpperEdge;
using agreement::kWindowNarrow;
using agreement::kWindowWide;

// Readable values after the last sorted place, for the vector loops.
constexpr std::size_t kTail = 8;

// Windows holding more pairs of pairs than this are counted by buckets (on
// a random tree's distances against a noisy matrix the windows' loop is the
// faster at 300 languages, 3.9e7 pairs of pairs in the windows, the buckets
// at 400, 1.3e8: bench/engine_bench.cc).
constexpr uint64_t kBucketedFrom = 100000000;

// The pair the split gives both windows: the two widths of the 100-language
// kernel (whose matrix width leaves out the multiples of 0.01 that matrices
// of two decimals are made of) and that pair scaled by powers of two either
// way, so that series of any scale find widths that keep the windows small.
// Scaling by a power of two is exact, so every product stays at least
// kUpperEdge.
constexpr Split kSplits[] = {
    {kWindowWide, kWindowNarrow},
    {kWindowNarrow, kWindowWide},
    {kWindowWide * 2, kWindowNarrow / 2},
    {kWindowWide / 2, kWindowNarrow * 2},
    {kWindowWide * 4, kWindowNarrow / 4},
    {kWindowWide / 4, kWindowNarrow * 4},
    {kWindowWide * 8, kWindowNarrow / 8},
    {kWindowWide / 8, kWindowNarrow * 8},
    {kWindowWide * 16, kWindowNarrow / 16},
    {kWindowWide / 16, kWindowNarrow * 16},
    {kWindowWide * 64, kWindowNarrow / 64},
    {kWindowWide / 64, kWindowNarrow * 64},
    {kWindowWide * 256, kWindowNarrow / 256},
    {kWindowWide / 256, kWindowNarrow * 256},
};
static_assert(kWindowWide * kWindowNarrow >= kUpperEdge);

// A key whose unsigned order is the order of the finite floats, with -0.0
// and 0.0 on the same key.
inline uint32_t orderKey(float value) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  if ((bits << 1) == 0) bits = 0;
  const uint32_t sign = 0u - (bits >> 31);
  return bits ^ (sign | 0x80000000u);
}

// Sorts items by their upper 32 bits, least significant digit first (11,
// 11 and 10 bits), stably, skipping a digit all items share.
void radixSort(std::vector<uint64_t>& items) {
  const std::size_t n = items.size();
  std::vector<uint64_t> spare(n);
  std::vector<uint32_t> count(2048);
  for (int digit = 0; digit < 3; ++digit) {
    const int shift = 32 + 11 * digit;
    std::fill(count.begin(), count.end(), 0u);
    for (uint64_t item : items) ++count[(item >> shift) & 2047];
    if (count[(items[0] >> shift) & 2047] == n) continue;
    uint32_t start = 0;
    for (uint32_t& c : count) {
      const uint32_t size = c;
      c = start;
      start += size;
    }
    for (uint64_t item : items) spare[count[(item >> shift) & 2047]++] = item;
    items.swap(spare);
  }
}

bool finite(std::span<const float> values) {
  for (float v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Sorts `values` (in pair order over `languages`) and finds the runs.
void buildSorted(uint32_t languages, std::span<const float> values, SortedSide& side) {
  if (!finite(values)) std::abort();  // the readers hand over finite values only
  const std::size_t n = values.size();
  std::vector<uint64_t> items(n);
  for (std::size_t k = 0; k < n; ++k) items[k] = (uint64_t{orderKey(values[k])} << 32) | k;
  if (n > 0) radixSort(items);
  // The languages of each pair index, by walking the pairs in order (a
  // square root a pair cost more than the sort).
  std::vector<uint32_t> firstOf(n), secondOf(n);
  for (uint32_t i = 1, k = 0; i < languages; ++i) {
    for (uint32_t j = 0; j < i; ++j, ++k) {
      firstOf[k] = i;
      secondOf[k] = j;
    }
  }
  side.value.resize(n + kTail, 0.0f);
  side.pair.resize(n);
  side.first.resize(n);
  side.second.resize(n);
  side.runStart.clear();
  for (std::size_t p = 0; p < n; ++p) {
    const auto k = static_cast<uint32_t>(items[p]);
    side.value[p] = values[k];
    side.pair[p] = k;
    side.first[p] = firstOf[k];
    side.second[p] = secondOf[k];
    if (p == 0 || (items[p] >> 32) != (items[p - 1] >> 32)) {
      side.runStart.push_back(static_cast<uint32_t>(p));
    }
  }
  side.runStart.push_back(static_cast<uint32_t>(n));
  side.low = n > 0 ? side.value[0] : 0.0;
  side.high = n > 0 ? side.value[n - 1] : 0.0;
  side.windowEnd.assign(std::size(kSplits), {});
  side.windowPairs.assign(std::size(kSplits), 0);
}

// The window after each run for width w: its end, and the pairs of pairs
// the windows hold.
void measureWindows(SortedSide& side, std::size_t split, double w) {
  const std::size_t runs = side.runs();
  std::vector<uint32_t>& end = side.windowEnd[split];
  end.resize(runs);
  std::size_t e = 0;
  uint64_t pairs = 0;
  for (std::size_t r = 0; r < runs; ++r) {
    const double from = side.value[side.runStart[r]];
    e = std::max(e, r + 1);
    while (e < runs && static_cast<double>(side.value[side.runStart[e]]) - from <= w) ++e;
    end[r] = static_cast<uint32_t>(e);
    pairs += uint64_t{side.runStart[r + 1] - side.runStart[r]} *
             (side.runStart[e] - side.runStart[r + 1]);
  }
  side.windowPairs[split] = pairs;
}

// The pairs of pairs the windows of width w would hold, from every
// step-th run (found by binary search): enough to pick a split, at a
// fraction of measuring them all.
uint64_t estimateWindows(const SortedSide& side, double w) {
  const std::size_t runs = side.runs();
  const std::size_t step = std::max<std::size_t>(1, runs / 64);
  uint64_t pairs = 0;
  for (std::size_t r = 0; r < runs; r += step) {
    const double from = side.value[side.runStart[r]];
    std::size_t lo = r + 1, hi = runs;  // the first run beyond the width
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (static_cast<double>(side.value[side.runStart[mid]]) - from <= w) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    pairs += uint64_t{side.runStart[r + 1] - side.runStart[r]} *
             (side.runStart[lo] - side.runStart[r + 1]);
  }
  return pairs * step;
}

// The band pairs of pairs (p, q) of the windows: p in run r, q in r's
// window; with kSkipNear those whose other change is at most `near` in
// magnitude are left out (the tree's windows hold them).
template <bool kSkipNear>
void countBandPortable(const SortedSide& side, const float* other, const uint32_t* windowEnd,
                       double near, std::size_t runBegin, std::size_t runEnd, int64_t& bandPos,
                       int64_t& bandNeg) {
  const float* own = side.value.data();
  int64_t pos = 0, neg = 0;
  for (std::size_t r = runBegin; r < runEnd; ++r) {
    const uint32_t from = side.runStart[r + 1];
    const uint32_t to = side.runStart[windowEnd[r]];
    for (uint32_t p = side.runStart[r]; p < from; ++p) {
      const double o = own[p];
      const double x = other[p];
      for (uint32_t q = from; q < to; ++q) {
        const double dOwn = static_cast<double>(own[q]) - o;
        const double dOther = static_cast<double>(other[q]) - x;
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
#define TREEAGREE_STATS_AVX2 __attribute__((target("avx2")))

// The loop above, 4 pairs of pairs a step; a window's last, partial step
// reads up to 3 values past it (kTail readable values follow the last
// place) and masks them out.
template <bool kSkipNear>
TREEAGREE_STATS_AVX2 void countBandAvx2(const SortedSide& side, const float* other,
                                        const uint32_t* windowEnd, double near,
                                        std::size_t runBegin, std::size_t runEnd, int64_t& bandPos,
                                        int64_t& bandNeg) {
  alignas(32) static constexpr int64_t kKeep[8] = {-1, -1, -1, -1, 0, 0, 0, 0};
  const float* own = side.value.data();
  const __m256d zero = _mm256_setzero_pd();
  const __m256d upper = _mm256_set1_pd(kUpperEdge);
  const __m256d lower = _mm256_set1_pd(kLowerThreshold);
  const __m256d nearV = _mm256_set1_pd(near);
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  // Sums of all-ones lanes, so they count down.
  __m256i pos = _mm256_setzero_si256(), neg = _mm256_setzero_si256();
  for (std::size_t r = runBegin; r < runEnd; ++r) {
    const uint32_t from = side.runStart[r + 1];
    const uint32_t to = side.runStart[windowEnd[r]];
    if (from == to) continue;
    const uint32_t full = from + (to - from) / 4 * 4;
    const __m256d keepLast = _mm256_castsi256_pd(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kKeep + 4 - (to - full))));
    for (uint32_t p = side.runStart[r]; p < from; ++p) {
      const __m256d o = _mm256_set1_pd(own[p]);
      const __m256d x = _mm256_set1_pd(other[p]);
      for (uint32_t q = from; q < to; q += 4) {
        const __m256d dOwn = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(own + q)), o);
        const __m256d dOther = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(other + q)), x);
        const __m256d P = _mm256_mul_pd(dOwn, dOther);
        __m256d isPos =
            _mm256_and_pd(_mm256_cmp_pd(P, zero, _CMP_GT_OQ), _mm256_cmp_pd(P, upper, _CMP_LT_OQ));
        __m256d isNeg =
            _mm256_and_pd(_mm256_cmp_pd(P, zero, _CMP_LT_OQ), _mm256_cmp_pd(P, lower, _CMP_GE_OQ));
        __m256d keep = q == full ? keepLast : _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
        if constexpr (kSkipNear) {
          keep =
              _mm256_and_pd(keep, _mm256_cmp_pd(_mm256_and_pd(dOther, absMask), nearV, _CMP_GT_OQ));
        }
        isPos = _mm256_and_pd(keep, isPos);
        isNeg = _mm256_and_pd(keep, isNeg);
        pos = _mm256_add_epi64(pos, _mm256_castpd_si256(isPos));
        neg = _mm256_add_epi64(neg, _mm256_castpd_si256(isNeg));
      }
    }
  }
  alignas(32) int64_t p4[4], n4[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(p4), pos);
  _mm256_store_si256(reinterpret_cast<__m256i*>(n4), neg);
  bandPos -= p4[0] + p4[1] + p4[2] + p4[3];
  bandNeg -= n4[0] + n4[1] + n4[2] + n4[3];
}

// The band in single precision, 8 pairs of pairs a step. With
// D = fl32(own[q] - own[p]), E = fl32(other[q] - other[p]) and
// Q = fl32(D E), the screening of the enumeration kernels holds (entries
// finite, both ranges at most 2^31, the default control word): |Q| <= L
// puts P in (-t, m), the band when neither change is zero (D = 0 exactly
// when the two entries are equal, and then P = 0; a product of two non-zero
// changes that underflows still has their signs), and |Q| > H puts P
// outside it. A row with some |Q| in (L, H] is counted again exactly. The
// test |fl64(other change)| > near (near a float) is |E| > near where
// |E| != near: E > near means the change exceeds near by more than half an
// ulp of near in single precision, so its double is above near too, and
// E < near means the change is below near. A row with some |E| = near is
// counted again exactly too.
template <bool kSkipNear>
TREEAGREE_STATS_AVX2 void countBandScreenAvx2(const SortedSide& side, const float* other,
                                              const uint32_t* windowEnd, double near,
                                              std::size_t runBegin, std::size_t runEnd,
                                              int64_t& bandPos, int64_t& bandNeg) {
  alignas(32) static constexpr int32_t kKeep[16] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                    0,  0,  0,  0,  0,  0,  0,  0};
  const float* own = side.value.data();
  const __m256 low = _mm256_set1_ps(agreement::kScreenLow);
  const __m256 high = _mm256_set1_ps(agreement::kScreenHigh);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 nearV = _mm256_set1_ps(static_cast<float>(near));
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  int64_t pos = 0, neg = 0;
  for (std::size_t r = runBegin; r < runEnd; ++r) {
    const uint32_t from = side.runStart[r + 1];
    const uint32_t to = side.runStart[windowEnd[r]];
    if (from == to) continue;
    const uint32_t full = from + (to - from) / 8 * 8;
    const __m256 keepLast =
        _mm256_loadu_ps(reinterpret_cast<const float*>(kKeep + 8 - (to - full)));
    for (uint32_t p = side.runStart[r]; p < from; ++p) {
      const __m256 o = _mm256_set1_ps(own[p]);
      const __m256 x = _mm256_set1_ps(other[p]);
      __m256i rowPos = _mm256_setzero_si256(), rowNeg = _mm256_setzero_si256();
      __m256 open = _mm256_setzero_ps();
      for (uint32_t q = from; q < to; q += 8) {
        const __m256 keep = q == full ? keepLast : all;
        const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(own + q), o);
        const __m256 e = _mm256_sub_ps(_mm256_loadu_ps(other + q), x);
        const __m256 absQ = _mm256_and_ps(_mm256_mul_ps(d, e), absMask);
        __m256 band = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(absQ, low, _CMP_LE_OQ), keep),
                                    _mm256_and_ps(_mm256_cmp_ps(d, zero, _CMP_NEQ_OQ),
                                                  _mm256_cmp_ps(e, zero, _CMP_NEQ_OQ)));
        __m256 undecided = _mm256_and_ps(_mm256_cmp_ps(absQ, low, _CMP_GT_OQ),
                                         _mm256_cmp_ps(absQ, high, _CMP_LE_OQ));
        if constexpr (kSkipNear) {
          const __m256 absE = _mm256_and_ps(e, absMask);
          band = _mm256_and_ps(band, _mm256_cmp_ps(absE, nearV, _CMP_GT_OQ));
          undecided = _mm256_or_ps(undecided, _mm256_cmp_ps(absE, nearV, _CMP_EQ_OQ));
        }
        open = _mm256_or_ps(open, _mm256_and_ps(undecided, keep));
        // The sign of the product: the sign bits of the two changes differ.
        const __m256 negative = _mm256_xor_ps(d, e);
        const __m256i isNeg = _mm256_castps_si256(_mm256_and_ps(
            band, _mm256_castsi256_ps(_mm256_srai_epi32(_mm256_castps_si256(negative), 31))));
        const __m256i isBand = _mm256_castps_si256(band);
        rowNeg = _mm256_sub_epi32(rowNeg, isNeg);
        rowPos = _mm256_sub_epi32(rowPos, _mm256_andnot_si256(isNeg, isBand));
      }
      if (_mm256_movemask_ps(open) != 0) {
        // Counted again in double precision, as the portable loop does.
        const double od = own[p], xd = other[p];
        for (uint32_t q = from; q < to; ++q) {
          const double dOwn = static_cast<double>(own[q]) - od;
          const double dOther = static_cast<double>(other[q]) - xd;
          const double P = dOwn * dOther;
          const bool counted = !kSkipNear || std::fabs(dOther) > near;
          pos += counted & (P > 0.0) & (P < kUpperEdge);
          neg += counted & (P < 0.0) & (P >= kLowerThreshold);
        }
        continue;
      }
      alignas(32) int32_t p8[8], n8[8];
      _mm256_store_si256(reinterpret_cast<__m256i*>(p8), rowPos);
      _mm256_store_si256(reinterpret_cast<__m256i*>(n8), rowNeg);
      for (int k = 0; k < 8; ++k) {
        pos += p8[k];
        neg += n8[k];
      }
    }
  }
  bandPos += pos;
  bandNeg += neg;
}
#endif

template <bool kSkipNear>
void countBandRuns(const SortedSide& side, const float* other, const uint32_t* windowEnd,
                   double near, bool screen, std::size_t runBegin, std::size_t runEnd,
                   int64_t& bandPos, int64_t& bandNeg) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && screen) {
    return countBandScreenAvx2<kSkipNear>(side, other, windowEnd, near, runBegin, runEnd, bandPos,
                                          bandNeg);
  }
  if (avx2) {
    return countBandAvx2<kSkipNear>(side, other, windowEnd, near, runBegin, runEnd, bandPos,
                                    bandNeg);
  }
#else
  (void)screen;
#endif
  countBandPortable<kSkipNear>(side, other, windowEnd, near, runBegin, runEnd, bandPos, bandNeg);
}

// The band of one side's windows, on `threads` threads when they hold
// enough pairs of pairs to pay for starting them: the runs are shared out
// in slices of about equal numbers of pairs of pairs, and the integer sums
// do not depend on how they are shared.
template <bool kSkipNear>
void countBand(const SortedSide& side, const float* other, const uint32_t* windowEnd, double near,
               bool screen, uint64_t pairs, unsigned threads, int64_t& bandPos, int64_t& bandNeg) {
  const std::size_t runs = side.runs();
  constexpr uint64_t kPairsPerThread = 20000000;
  threads = static_cast<unsigned>(std::min<uint64_t>(threads, pairs / kPairsPerThread + 1));
  if (threads <= 1) {
    countBandRuns<kSkipNear>(side, other, windowEnd, near, screen, 0, runs, bandPos, bandNeg);
    return;
  }
  std::vector<std::size_t> cut{0};
  uint64_t sum = 0;
  for (std::size_t r = 0; r < runs && cut.size() < threads; ++r) {
    sum += uint64_t{side.runStart[r + 1] - side.runStart[r]} *
           (side.runStart[windowEnd[r]] - side.runStart[r + 1]);
    if (sum * threads >= pairs * cut.size()) cut.push_back(r + 1);
  }
  cut.push_back(runs);
  std::vector<int64_t> pos(cut.size(), 0), neg(cut.size(), 0);
  std::vector<std::thread> workers;
  for (std::size_t k = 0; k + 1 < cut.size(); ++k) {
    workers.emplace_back([&, k] {
      countBandRuns<kSkipNear>(side, other, windowEnd, near, screen, cut[k], cut[k + 1], pos[k],
                               neg[k]);
    });
  }
  for (std::thread& w : workers) w.join();
  for (std::size_t k = 0; k < cut.size(); ++k) {
    bandPos += pos[k];
    bandNeg += neg[k];
  }
}

// The band of one side's windows without enumerating every pair of pairs of
// the windows. The sorted values are cut into buckets of width w / kBuckets
// (w the window width; equal values always share a bucket), and each
// bucket's places are sorted by the other series. For p in bucket i and q
// in a later bucket j the own change dOwn = fl(own_q - own_p) lies in
// [lo, up], lo = fl(min_j - max_i) > 0 and up = fl(max_j - min_i), since
// fl(x - y) is monotone in x and in -y. With dOther = fl(other_q - other_p)
// the product P = fl(dOwn dOther) is, for dOther > 0, between fl(lo dOther)
// and fl(up dOther), and for dOther < 0 the negation of the same for
// |dOther| (rounding to nearest is symmetric), because fl is monotone and
// the exact product is monotone in each positive factor. So, when up <= w
// (every such pair of pairs is in the window):
//   - dOther > 0 below c1, the least double with fl(up c1) >= kUpperEdge,
//     is in the band (0 < P < kUpperEdge), and from c2, the least with
//     fl(lo c2) >= kUpperEdge, it is out of it;
//   - dOther < 0 with |dOther| at most d1, the greatest double with
//     fl(up d1) <= t, is in the band (-t <= P < 0), and beyond d2, the
//     greatest with fl(lo d2) <= t, out of it;
// (a product of two non-zero changes of floats is at least 2^-298 and so
// never rounds to zero). Each of these sets of q, and the q whose
// |dOther| > near (with kSkipNear), is a contiguous part of bucket j's
// order, since fl(other_q - other_p) is monotone in other_q; the parts in
// the band are counted by their sizes, only those between c1 and c2 (d1
// and d2) are enumerated with the exact test. Where up > w the window's
// test decides too, so every candidate below c2 (d2) is enumerated. As p
// runs through bucket i in the order of the other series, each part's ends
// only move forward (fl(other_q - other_p) falls as other_p grows): six
// pointers a pair of buckets instead of searches. The exact test of every
// candidate is the windows' own: 0 < |dOwn| <= w, |dOther| > near (with
// kSkipNear) and the band; pairs of pairs within a bucket are all
// candidates. So the counts are those of the windows.
//
// The bounds are loose where lo is small against up, most of all for a
// bucket and the next one (lo near 0: every place a candidate), and there
// the band is densest. So a bucket and the next are taken by fine buckets
// (kFine to a bucket, each sorted by the other series too), whose pairs
// have bounds kFine times tighter, and the buckets from the one after next
// on by buckets. Where the parts in the band would hold few places a p,
// counting them by their sizes costs more than testing them, and a pair
// of buckets has only its candidates tested, eight p at a time against
// the union of their rows.
constexpr int kBuckets = 8;
constexpr int kFine = 4;
// The places a p of the band's parts of a pair of buckets from which they
// are counted by their sizes.
constexpr double kCertainFrom = 64;

struct BucketRow {
  double own, other;
};

template <bool kSkipNear>
void countCandidatesPortable(BucketRow p, const float* own, const float* other, uint32_t from,
                             uint32_t to, double w, double near, int64_t& pos, int64_t& neg) {
  for (uint32_t q = from; q < to; ++q) {
    const double dOwn = static_cast<double>(own[q]) - p.own;
    const double dOther = static_cast<double>(other[q]) - p.other;
    const double P = dOwn * dOther;
    const bool counted = dOwn != 0.0 && std::fabs(dOwn) <= w &&
                         (!kSkipNear || std::fabs(dOther) > near);
    pos += counted & (P > 0.0) & (P < kUpperEdge);
    neg += counted & (P < 0.0) & (P >= kLowerThreshold);
  }
}

// Rows of candidates, tested together (most hold a few places: one call
// for many of them, and the vector loop masks each row's last step instead
// of finishing it in scalar code).
struct Slice {
  float own, other;
  uint32_t from, to;
};

template <bool kSkipNear>
void countSlicesPortable(std::span<const Slice> slices, const float* own, const float* other,
                         double w, double near, int64_t& pos, int64_t& neg) {
  for (const Slice& s : slices) {
    countCandidatesPortable<kSkipNear>({s.own, s.other}, own, other, s.from, s.to, w, near, pos,
                                       neg);
  }
}

#if defined(__x86_64__)
// A row's last step reads up to 3 places past it (kTail readable values
// follow the last place) and masks them out.
template <bool kSkipNear>
TREEAGREE_STATS_AVX2 void countSlicesAvx2(std::span<const Slice> slices, const float* own,
                                          const float* other, double w, double near,
                                          int64_t& pos, int64_t& neg) {
  const __m256d zero = _mm256_setzero_pd();
  const __m256d upper = _mm256_set1_pd(kUpperEdge), lower = _mm256_set1_pd(kLowerThreshold);
  const __m256d width = _mm256_set1_pd(w), nearV = _mm256_set1_pd(near);
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m256i lane = _mm256_set_epi64x(3, 2, 1, 0);
  __m256i p4 = _mm256_setzero_si256(), n4 = _mm256_setzero_si256();
  for (const Slice& s : slices) {
    const __m256d o = _mm256_set1_pd(s.own), x = _mm256_set1_pd(s.other);
    for (uint32_t q = s.from; q < s.to; q += 4) {
      const __m256d valid = _mm256_castsi256_pd(
          _mm256_cmpgt_epi64(_mm256_set1_epi64x(int64_t{s.to} - q), lane));
      const __m256d dOwn = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(own + q)), o);
      const __m256d dOther = _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(other + q)), x);
      const __m256d P = _mm256_mul_pd(dOwn, dOther);
      __m256d counted = _mm256_and_pd(
          valid, _mm256_and_pd(_mm256_cmp_pd(dOwn, zero, _CMP_NEQ_OQ),
                               _mm256_cmp_pd(_mm256_and_pd(dOwn, absMask), width, _CMP_LE_OQ)));
      if constexpr (kSkipNear) {
        counted = _mm256_and_pd(
            counted, _mm256_cmp_pd(_mm256_and_pd(dOther, absMask), nearV, _CMP_GT_OQ));
      }
      const __m256d isPos = _mm256_and_pd(
          counted,
          _mm256_and_pd(_mm256_cmp_pd(P, zero, _CMP_GT_OQ), _mm256_cmp_pd(P, upper, _CMP_LT_OQ)));
      const __m256d isNeg = _mm256_and_pd(
          counted,
          _mm256_and_pd(_mm256_cmp_pd(P, zero, _CMP_LT_OQ), _mm256_cmp_pd(P, lower, _CMP_GE_OQ)));
      p4 = _mm256_sub_epi64(p4, _mm256_castpd_si256(isPos));
      n4 = _mm256_sub_epi64(n4, _mm256_castpd_si256(isNeg));
    }
  }
  alignas(32) int64_t a[4], b[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(a), p4);
  _mm256_store_si256(reinterpret_cast<__m256i*>(b), n4);
  pos += a[0] + a[1] + a[2] + a[3];
  neg += b[0] + b[1] + b[2] + b[3];
}
#endif

// The rows in single precision, 8 places a step, screened as in
// countBandScreenAvx2 (the same D, E and Q, the same conditions on the
// series and the environment), with two more tests of the candidates: the
// window, 0 < |fl64(own change)| <= w, is 0 < |D| < w where |D| != w (w a
// float: D < w means the change is below w, D > w that it exceeds w by
// more than half an ulp of w in single precision, so its double does too;
// D = 0 exactly when the two own values are equal), and |fl64(other
// change)| > near is |E| > near where |E| != near. A row with some lane
// undecided (|Q| in (L, H], |D| = w, or |E| = near) is counted again
// exactly.
// Adds 32-bit lane sums to the 64-bit sums, and clears them.
TREEAGREE_STATS_AVX2 inline void drainLanes(__m256i& pos8, __m256i& neg8, int64_t& pos,
                                            int64_t& neg) {
  alignas(32) uint32_t a[8], b[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(a), pos8);
  _mm256_store_si256(reinterpret_cast<__m256i*>(b), neg8);
  for (int k = 0; k < 8; ++k) {
    pos += a[k];
    neg += b[k];
  }
  pos8 = neg8 = _mm256_setzero_si256();
}

template <bool kSkipNear, bool kWindow>
TREEAGREE_STATS_AVX2 void countSlicesScreenAvx2(std::span<const Slice> slices, const float* own,
                                                const float* other, double w, double near,
                                                int64_t& pos, int64_t& neg) {
  const __m256 low = _mm256_set1_ps(agreement::kScreenLow);
  const __m256 high = _mm256_set1_ps(agreement::kScreenHigh);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 width = _mm256_set1_ps(static_cast<float>(w));
  const __m256 nearV = _mm256_set1_ps(static_cast<float>(near));
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256i lane = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  // 32-bit sums, moved to the 64-bit ones before they could wrap (a lane
  // gains at most one a step).
  __m256i pos8 = _mm256_setzero_si256(), neg8 = _mm256_setzero_si256();
  uint64_t steps = 0;
  for (const Slice& s : slices) {
    const __m256 o = _mm256_set1_ps(s.own), x = _mm256_set1_ps(s.other);
    __m256i rowPos = _mm256_setzero_si256(), rowNeg = _mm256_setzero_si256();
    __m256 open = _mm256_setzero_ps();
    for (uint32_t q = s.from; q < s.to; q += 8) {
      const __m256 valid = _mm256_castsi256_ps(
          _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(s.to - q)), lane));
      const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(own + q), o);
      const __m256 e = _mm256_sub_ps(_mm256_loadu_ps(other + q), x);
      const __m256 absQ = _mm256_and_ps(_mm256_mul_ps(d, e), absMask);
      __m256 band = _mm256_and_ps(_mm256_cmp_ps(absQ, low, _CMP_LE_OQ), valid);
      __m256 undecided = _mm256_and_ps(_mm256_cmp_ps(absQ, low, _CMP_GT_OQ),
                                       _mm256_cmp_ps(absQ, high, _CMP_LE_OQ));
      if constexpr (kWindow) {
        const __m256 absD = _mm256_and_ps(d, absMask);
        band = _mm256_and_ps(band, _mm256_and_ps(_mm256_cmp_ps(d, zero, _CMP_NEQ_OQ),
                                                 _mm256_cmp_ps(absD, width, _CMP_LT_OQ)));
        undecided = _mm256_or_ps(undecided, _mm256_cmp_ps(absD, width, _CMP_EQ_OQ));
      }
      if constexpr (kSkipNear) {
        // |E| > near > 0 implies E != 0.
        const __m256 absE = _mm256_and_ps(e, absMask);
        band = _mm256_and_ps(band, _mm256_cmp_ps(absE, nearV, _CMP_GT_OQ));
        undecided = _mm256_or_ps(undecided, _mm256_cmp_ps(absE, nearV, _CMP_EQ_OQ));
      } else {
        band = _mm256_and_ps(band, _mm256_cmp_ps(e, zero, _CMP_NEQ_OQ));
      }
      open = _mm256_or_ps(open, _mm256_and_ps(undecided, valid));
      const __m256i sign = _mm256_srai_epi32(_mm256_castps_si256(_mm256_xor_ps(d, e)), 31);
      const __m256i isNeg = _mm256_castps_si256(_mm256_and_ps(band, _mm256_castsi256_ps(sign)));
      rowNeg = _mm256_sub_epi32(rowNeg, isNeg);
      rowPos = _mm256_sub_epi32(rowPos, _mm256_andnot_si256(isNeg, _mm256_castps_si256(band)));
    }
    if (_mm256_movemask_ps(open) != 0) {
      countCandidatesPortable<kSkipNear>({s.own, s.other}, own, other, s.from, s.to, w, near, pos,
                                         neg);
      continue;
    }
    pos8 = _mm256_add_epi32(pos8, rowPos);
    neg8 = _mm256_add_epi32(neg8, rowNeg);
    steps += (s.to - s.from + 7) / 8;
    if (steps >= (uint64_t{1} << 31)) {
      drainLanes(pos8, neg8, pos, neg);
      steps = 0;
    }
  }
  drainLanes(pos8, neg8, pos, neg);
}

// The rows of `slices`; with `window` false the caller knows that every
// candidate is in the window (0 < |own change| <= w), which the screened
// loop then leaves untested.
// Eight p (places s, s + 1, ... of the arrays, `count` of them) against
// the places [from, to), the p in the lanes: the tests of
// countSlicesScreenAvx2, each place q against every lane. A block with
// some lane undecided is counted again exactly, p by p.
template <bool kSkipNear, bool kWindow>
TREEAGREE_STATS_AVX2 void countBlockScreenAvx2(const float* own, const float* other, uint32_t s,
                                               uint32_t count, uint32_t from, uint32_t to,
                                               double w, double near, int64_t& pos,
                                               int64_t& neg) {
  const __m256 low = _mm256_set1_ps(agreement::kScreenLow);
  const __m256 high = _mm256_set1_ps(agreement::kScreenHigh);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 width = _mm256_set1_ps(static_cast<float>(w));
  const __m256 nearV = _mm256_set1_ps(static_cast<float>(near));
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 valid = _mm256_castsi256_ps(_mm256_cmpgt_epi32(
      _mm256_set1_epi32(static_cast<int32_t>(count)), _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0)));
  // The lanes past `count` read places after the block (readable, kTail
  // follow the arrays) and are masked.
  const __m256 o = _mm256_loadu_ps(own + s), x = _mm256_loadu_ps(other + s);
  // The own change is positive (the places lie in a later range), so the
  // sign of the product is that of E. Lanes past `count` are masked at the
  // end.
  __m256i band8 = _mm256_setzero_si256(), neg8 = _mm256_setzero_si256();
  __m256 open = _mm256_setzero_ps();
  for (uint32_t q = from; q < to; ++q) {
    const __m256 d = _mm256_sub_ps(_mm256_broadcast_ss(own + q), o);
    const __m256 e = _mm256_sub_ps(_mm256_broadcast_ss(other + q), x);
    const __m256 absQ = _mm256_and_ps(_mm256_mul_ps(d, e), absMask);
    __m256 band = _mm256_cmp_ps(absQ, low, _CMP_LE_OQ);
    __m256 undecided =
        _mm256_and_ps(_mm256_cmp_ps(absQ, low, _CMP_GT_OQ), _mm256_cmp_ps(absQ, high, _CMP_LE_OQ));
    if constexpr (kWindow) {
      band = _mm256_and_ps(band, _mm256_cmp_ps(d, width, _CMP_LT_OQ));
      undecided = _mm256_or_ps(undecided, _mm256_cmp_ps(d, width, _CMP_EQ_OQ));
    }
    if constexpr (kSkipNear) {
      const __m256 absE = _mm256_and_ps(e, absMask);
      band = _mm256_and_ps(band, _mm256_cmp_ps(absE, nearV, _CMP_GT_OQ));
      undecided = _mm256_or_ps(undecided, _mm256_cmp_ps(absE, nearV, _CMP_EQ_OQ));
    } else {
      band = _mm256_and_ps(band, _mm256_cmp_ps(e, zero, _CMP_NEQ_OQ));
    }
    open = _mm256_or_ps(open, undecided);
    band8 = _mm256_sub_epi32(band8, _mm256_castps_si256(band));
    neg8 = _mm256_sub_epi32(
        neg8, _mm256_castps_si256(_mm256_and_ps(band, _mm256_cmp_ps(e, zero, _CMP_LT_OQ))));
  }
  if ((_mm256_movemask_ps(_mm256_and_ps(open, valid))) != 0) {
    for (uint32_t k = 0; k < count; ++k) {
      countCandidatesPortable<kSkipNear>({own[s + k], other[s + k]}, own, other, from, to, w, near,
                                         pos, neg);
    }
    return;
  }
  const __m256i lanes = _mm256_castps_si256(valid);
  band8 = _mm256_and_si256(band8, lanes);
  neg8 = _mm256_and_si256(neg8, lanes);
  __m256i pos8 = _mm256_sub_epi32(band8, neg8);
  // A lane gains at most one a place, and a block's places are fewer than
  // 2^32.
  drainLanes(pos8, neg8, pos, neg);
}

// Eight p (places s, s + 1, ... of a bucket, `count` of them) against the
// later places of the bucket, [s + 1, end), the p in the lanes, place q
// counting for the lanes before it; the tests of countSlicesScreenAvx2.
template <bool kSkipNear>
TREEAGREE_STATS_AVX2 void countWithinScreenAvx2(const float* own, const float* other, uint32_t s,
                                                uint32_t count, uint32_t end, double w,
                                                double near, int64_t& pos, int64_t& neg) {
  const __m256 width = _mm256_set1_ps(static_cast<float>(w));
  const __m256 low = _mm256_set1_ps(agreement::kScreenLow);
  const __m256 high = _mm256_set1_ps(agreement::kScreenHigh);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 nearV = _mm256_set1_ps(static_cast<float>(near));
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256i lane = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  const __m256 valid = _mm256_castsi256_ps(
      _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int32_t>(count)), lane));
  // The lanes past `count` read places after them (readable, kTail follow
  // the arrays) and are masked.
  const __m256 o = _mm256_loadu_ps(own + s), x = _mm256_loadu_ps(other + s);
  __m256i pos8 = _mm256_setzero_si256(), neg8 = _mm256_setzero_si256();
  __m256 open = _mm256_setzero_ps();
  for (uint32_t q = s + 1; q < end; ++q) {
    const __m256 later = _mm256_and_ps(
        valid, _mm256_castsi256_ps(_mm256_cmpgt_epi32(
                   _mm256_set1_epi32(static_cast<int32_t>(q - s)), lane)));
    const __m256 d = _mm256_sub_ps(_mm256_broadcast_ss(own + q), o);
    const __m256 e = _mm256_sub_ps(_mm256_broadcast_ss(other + q), x);
    const __m256 absQ = _mm256_and_ps(_mm256_mul_ps(d, e), absMask);
    const __m256 absD = _mm256_and_ps(d, absMask);
    __m256 band = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(absQ, low, _CMP_LE_OQ), later),
        _mm256_and_ps(_mm256_cmp_ps(d, zero, _CMP_NEQ_OQ), _mm256_cmp_ps(absD, width, _CMP_LT_OQ)));
    __m256 undecided = _mm256_or_ps(_mm256_and_ps(_mm256_cmp_ps(absQ, low, _CMP_GT_OQ),
                                                  _mm256_cmp_ps(absQ, high, _CMP_LE_OQ)),
                                    _mm256_cmp_ps(absD, width, _CMP_EQ_OQ));
    if constexpr (kSkipNear) {
      const __m256 absE = _mm256_and_ps(e, absMask);
      band = _mm256_and_ps(band, _mm256_cmp_ps(absE, nearV, _CMP_GT_OQ));
      undecided = _mm256_or_ps(undecided, _mm256_cmp_ps(absE, nearV, _CMP_EQ_OQ));
    } else {
      band = _mm256_and_ps(band, _mm256_cmp_ps(e, zero, _CMP_NEQ_OQ));
    }
    open = _mm256_or_ps(open, _mm256_and_ps(undecided, later));
    const __m256i sign = _mm256_srai_epi32(_mm256_castps_si256(_mm256_xor_ps(d, e)), 31);
    const __m256i isNeg = _mm256_castps_si256(_mm256_and_ps(band, _mm256_castsi256_ps(sign)));
    neg8 = _mm256_sub_epi32(neg8, isNeg);
    pos8 = _mm256_sub_epi32(pos8, _mm256_andnot_si256(isNeg, _mm256_castps_si256(band)));
  }
  if (_mm256_movemask_ps(open) != 0) {
    for (uint32_t k = 0; k < count; ++k) {
      countCandidatesPortable<kSkipNear>({own[s + k], other[s + k]}, own, other, s + k + 1, end,
                                         w, near, pos, neg);
    }
    return;
  }
  // A lane gains at most one a place, and a bucket's places are fewer
  // than 2^32.
  drainLanes(pos8, neg8, pos, neg);
}

template <bool kSkipNear>
void countSlices(std::span<const Slice> slices, const float* own, const float* other, double w,
                 double near, bool screen, bool window, bool vectorLoops, int64_t& pos,
                 int64_t& neg) {
#if defined(__x86_64__)
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  const bool avx2 = hasAvx2 && vectorLoops;
  if (avx2 && screen && window) {
    return countSlicesScreenAvx2<kSkipNear, true>(slices, own, other, w, near, pos, neg);
  }
  if (avx2 && screen) {
    return countSlicesScreenAvx2<kSkipNear, false>(slices, own, other, w, near, pos, neg);
  }
  if (avx2) return countSlicesAvx2<kSkipNear>(slices, own, other, w, near, pos, neg);
#else
  (void)screen;
  (void)window;
  (void)vectorLoops;
#endif
  countSlicesPortable<kSkipNear>(slices, own, other, w, near, pos, neg);
}

// Rows gathered for countSlices, with room for three more at all times
// between calls (a p adds at most three before its buffer is counted).
struct RowBuffer {
  static constexpr uint32_t kRows = 512;
  Slice row[kRows];
  uint32_t size = 0;
  void push(const Slice& slice) { row[size++] = slice; }
  bool full() const { return size + 3 > kRows; }
  std::span<const Slice> rows() const { return {row, size}; }
};

#if defined(__x86_64__)
// Pointers into a range sorted by the other series, and the bounds they
// were last moved to.
struct CandidateEnds {
  std::array<uint32_t, 6> at;
  std::array<float, 6> bound;
};

// A float bound for the other values y of a range: at or below every y of
// a set (early: the pointer to the first y not below it stops at or before
// the set), or above every y before the set (late: the pointer stops at or
// after its start), for sets given by fl(x - y) or fl(y - x) against a
// double threshold. The exact bound is x -+ the threshold; 2^-22 of
// |x| + |threshold| more than covers the rounding of the subtraction
// (2^-53 of it) and of the bound to float (2^-24), and a float step
// further makes a late bound strictly above every y before the set where
// that widening is nothing (x and the threshold both 0: the set of
// fl(y - x) > 0 starts after the y equal to x). Values beyond the floats
// become infinities.
inline float widened(double value, double slack) {
  const double v = value + slack;
  if (v > std::numeric_limits<float>::max()) return INFINITY;
  if (v < -std::numeric_limits<float>::max()) return -INFINITY;
  return static_cast<float>(v);
}
inline float early(double x, double offset) {
  return std::nextafter(widened(x + offset, -(std::fabs(x) + std::fabs(offset)) * 0x1p-22),
                        -std::numeric_limits<float>::infinity());
}
inline float late(double x, double offset) {
  return std::nextafter(widened(x + offset, (std::fabs(x) + std::fabs(offset)) * 0x1p-22),
                        std::numeric_limits<float>::infinity());
}

// The first place at or after q, before last, whose value is not below t
// (the places below t form a first part of [q, last)), 8 places a step;
// the places after last are readable (kTail follow the arrays) and
// masked.
TREEAGREE_STATS_AVX2 inline uint32_t firstNotBelow(const float* b, uint32_t q, uint32_t last,
                                                   float t) {
  const __m256 bound = _mm256_set1_ps(t);
  while (q < last) {
    const uint32_t inRange = last - q >= 8 ? 0xFFu : (1u << (last - q)) - 1;
    const uint32_t below =
        static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(b + q), bound,
                                                               _CMP_LT_OQ))) & inRange;
    const auto k = static_cast<uint32_t>(std::countr_one(below));
    q += k;
    if (k < 8) break;
  }
  return q;
}

// Moves pointer k to the first place not below `bound`, raised to the
// bound it had where that is higher: for an early bound, every y of the
// set for p is in the set for the p before (x no smaller: fl(x - y) no
// smaller, fl(y - x) no larger), which the old bound was below; a late
// bound only gains by being higher. So the pointers only move forward.
TREEAGREE_STATS_AVX2 inline uint32_t moveTo(const float* b, CandidateEnds& ends, int k,
                                            uint32_t last, float bound) {
  ends.bound[k] = std::max(ends.bound[k], bound);
  ends.at[k] = firstNotBelow(b, ends.at[k], last, ends.bound[k]);
  return ends.at[k];
}

TREEAGREE_STATS_AVX2 uint32_t candidateRowsAvx2(const float* o, const float* b, uint32_t s,
                                                uint32_t end, uint32_t last, double d2, double c2,
                                                CandidateEnds& ends, RowBuffer& rows) {
  for (; s < end && !rows.full(); ++s) {
    const double x = b[s];
    const uint32_t from = moveTo(b, ends, 0, last, early(x, -d2));
    const uint32_t to = std::max(from, moveTo(b, ends, 5, last, late(x, c2)));
    if (from < to) rows.push({o[s], b[s], from, to});
  }
  return s;
}

// The same with the parts in the band counted by their sizes (see
// countBandBucketed), from float bounds: the first place with
// fl(x - y) <= d2 found early (a), with fl(x - y) <= d1 late (b), with
// fl(x - y) <= near early (c), with fl(y - x) > near late (d), with
// fl(y - x) >= c1 early (e), with fl(y - x) >= c2 late (f). So [b, c) and
// [d, e) lie within the exact parts in the band (c <= d), and whatever
// [a, f) holds besides is tested: [a, b), [max(b, c), d'), [e', f) with
// d' = max(d, b, c), e' = max(e, d'), the parts in the band being
// [b, max(b, c)) and [d', e'). Places before a or from f on are out of
// the band.
struct PartThresholds {
  double d2, d1, near, c1, c2;
};
TREEAGREE_STATS_AVX2 uint32_t partRowsAvx2(const float* o, const float* b, uint32_t s,
                                           uint32_t end, uint32_t last, PartThresholds t,
                                           CandidateEnds& ends, RowBuffer& rows, int64_t& pos,
                                           int64_t& neg) {
  for (; s < end && !rows.full(); ++s) {
    const double x = b[s];
    const uint32_t a = moveTo(b, ends, 0, last, early(x, -t.d2));
    const uint32_t bb = std::max(a, moveTo(b, ends, 1, last, late(x, -t.d1)));
    const uint32_t c = moveTo(b, ends, 2, last, early(x, -t.near));
    const uint32_t d = moveTo(b, ends, 3, last, late(x, t.near));
    const uint32_t e = moveTo(b, ends, 4, last, early(x, t.c1));
    const uint32_t f = moveTo(b, ends, 5, last, late(x, t.c2));
    const uint32_t negEnd = std::max(bb, c);
    const uint32_t posBegin = std::max(d, negEnd), posEnd = std::max(e, posBegin);
    neg += negEnd - bb;
    pos += posEnd - posBegin;
    if (a < bb) rows.push({o[s], b[s], a, bb});
    if (negEnd < posBegin) rows.push({o[s], b[s], negEnd, posBegin});
    if (posEnd < f) rows.push({o[s], b[s], posEnd, f});
  }
  return s;
}
#endif

// The least double x with fl(L x) >= edge, and the greatest with
// fl(L x) <= edge, for L > 0 (fl(L x) is monotone in x; the quotient is
// within an ulp or two of either).
double leastReaching(double L, double edge) {
  double x = edge / L;
  while (x > 0 && L * x >= edge) x = std::nextafter(x, -INFINITY);
  while (L * x < edge) x = std::nextafter(x, INFINITY);
  return x;
}
double greatestWithin(double L, double edge) {
  double x = edge / L;
  while (L * x > edge) x = std::nextafter(x, -INFINITY);
  while (x < INFINITY && L * std::nextafter(x, INFINITY) <= edge) x = std::nextafter(x, INFINITY);
  return x;
}

// With allParts, the parts in the band are counted by their sizes
// wherever there are some; without vectorLoops the portable loops run.
template <bool kSkipNear>
void countBandBucketed(const SortedSide& side, const float* other, double w, double near,
                       bool screen, bool allParts, bool vectorLoops, unsigned threads,
                       BucketArrays& arrays, int64_t& bandPos, int64_t& bandNeg) {
  const std::size_t n = side.pair.size();
  if (n < 2) return;
  // Buckets: contiguous places of the sorted series, equal values together;
  // each cut into kFine fine buckets. Fine bucket f of a value is
  // floor(x / (step / kFine)) = floor(kFine (x / step)) exactly (kFine a
  // power of two), so it lies in bucket floor(f / kFine).
  const double from = side.value[0];
  const double step = w / kBuckets;
  std::vector<uint32_t>& start = arrays.start;
  std::vector<uint32_t>& fineStart = arrays.fineStart;
  std::vector<uint32_t>& fineFirst = arrays.fineFirst;
  start.assign(1, 0);
  fineStart.assign(1, 0);
  fineFirst.assign(1, 0);
  {
    int64_t fine = 0;
    for (uint32_t p = 1; p < n; ++p) {
      const double x = (static_cast<double>(side.value[p]) - from) / step;
      const auto f = static_cast<int64_t>(x * kFine);
      if (f == fine) continue;
      if (f / kFine != fine / kFine) {
        start.push_back(p);
        fineFirst.push_back(static_cast<uint32_t>(fineStart.size()));
      }
      fineStart.push_back(p);
      fine = f;
    }
  }
  start.push_back(static_cast<uint32_t>(n));
  fineStart.push_back(static_cast<uint32_t>(n));
  fineFirst.push_back(static_cast<uint32_t>(fineStart.size() - 1));
  const std::size_t buckets = start.size() - 1;
  // Each bucket's and each fine bucket's places in the order of the other
  // series.
  std::vector<float>& own = arrays.own;
  std::vector<float>& oth = arrays.other;
  std::vector<float>& fineOwn = arrays.fineOwn;
  std::vector<float>& fineOth = arrays.fineOther;
  // Every place is written below; the tail only needs to be readable.
  for (std::vector<float>* v : {&own, &oth, &fineOwn, &fineOth}) {
    v->resize(n + kTail);
    std::fill(v->begin() + static_cast<long>(n), v->end(), 0.0f);
  }
  auto sortRange = [&](std::vector<uint64_t>& keys, uint32_t begin, uint32_t end, float* o,
                       float* b) {
    keys.clear();
    for (uint32_t p = begin; p < end; ++p) keys.push_back((uint64_t{orderKey(other[p])} << 32) | p);
    std::sort(keys.begin(), keys.end());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      const auto p = static_cast<uint32_t>(keys[k]);
      o[begin + k] = side.value[p];
      b[begin + k] = other[p];
    }
  };
  // The fine buckets sorted, and each bucket merged from its fine ones
  // (the order of equal other values does not matter).
  auto sortBuckets = [&](std::size_t bucketBegin, std::size_t bucketEnd) {
    std::vector<uint64_t> keys;
    std::vector<std::pair<float, float>> merged;  // (other, own)
    for (std::size_t i = bucketBegin; i < bucketEnd; ++i) {
      merged.clear();
      for (uint32_t f = fineFirst[i]; f < fineFirst[i + 1]; ++f) {
        sortRange(keys, fineStart[f], fineStart[f + 1], fineOwn.data(), fineOth.data());
        const auto middle = static_cast<long>(merged.size());
        for (uint32_t p = fineStart[f]; p < fineStart[f + 1]; ++p) {
          merged.emplace_back(fineOth[p], fineOwn[p]);
        }
        std::inplace_merge(merged.begin(), merged.begin() + middle, merged.end(),
                           [](const auto& a, const auto& b) { return a.first < b.first; });
      }
      for (std::size_t k = 0; k < merged.size(); ++k) {
        oth[start[i] + k] = merged[k].first;
        own[start[i] + k] = merged[k].second;
      }
    }
  };
  const double tie = -kLowerThreshold;
  // A pointer moves a place or two for most p: four steps without branches
  // (the predicates hold for a first part of the places only, so a place
  // counts when it and the places before it hold), then a loop for the
  // rare rest. The places after `last` are readable (the next bucket's or
  // the padding), their tests masked.
  auto advance = [](uint32_t& q, uint32_t last, auto before) {
    const uint32_t t0 = (q < last) & before(q);
    const uint32_t t1 = t0 & (q + 1 < last) & before(q + 1);
    const uint32_t t2 = t1 & (q + 2 < last) & before(q + 2);
    const uint32_t t3 = t2 & (q + 3 < last) & before(q + 3);
    q += t0 + t1 + t2 + t3;
    if (t3) {
      while (q < last && before(q)) ++q;
    }
  };
  auto work = [&](std::size_t bucketBegin, std::size_t bucketEnd, int64_t& bucketPos,
                  int64_t& bucketNeg) {
    // Sums of its own (the callers' may share a cache line with another
    // thread's).
    int64_t pos = 0, neg = 0;
    // Rows whose candidates the window must test, and rows wholly inside
    // it.
    RowBuffer slices, inside;
    const float* o = nullptr;
    const float* b = nullptr;
    // Counts the rows gathered, all of them or, with `full`, those of a
    // buffer with no room left for a p's rows.
    auto flush = [&](bool full) {
      if (!full || slices.full()) {
        countSlices<kSkipNear>(slices.rows(), o, b, w, near, screen, true, vectorLoops, pos, neg);
        slices.size = 0;
      }
      if (!full || inside.full()) {
        countSlices<kSkipNear>(inside.rows(), o, b, w, near, screen, false, vectorLoops, pos,
                               neg);
        inside.size = 0;
      }
    };
    // The pairs of pairs within places [begin, end) of the arrays (a fine
    // bucket).
    auto within = [&](uint32_t begin, uint32_t end) {
#if defined(__x86_64__)
      static const bool hasAvx2 = __builtin_cpu_supports("avx2");
      if (hasAvx2 && vectorLoops && screen) {
        for (uint32_t s = begin; s + 1 < end; s += 8) {
          countWithinScreenAvx2<kSkipNear>(o, b, s, std::min(end - s, 8u), end, w, near, pos,
                                           neg);
        }
        return;
      }
#endif
      for (uint32_t s = begin; s + 1 < end; ++s) {
        slices.push({o[s], b[s], s + 1, end});
        flush(true);
      }
    };
    // The pairs of pairs of places [begin, end) with the later places
    // [first, last), their own changes in [lo, up], lo > 0. False when
    // none can be in the band and every later range has them farther.
    auto across = [&](uint32_t begin, uint32_t end, uint32_t first, uint32_t last, double lo,
                      double up) {
      if (lo > w) return false;
      const double c2 = leastReaching(lo, kUpperEdge), d2 = greatestWithin(lo, tie);
      // No candidate can pass |other change| > near.
      if (kSkipNear && c2 <= near && d2 <= near) return true;
      const bool inWindow = up <= w;
      const double c1 = inWindow ? leastReaching(up, kUpperEdge) : 0.0;
      const double d1 = inWindow ? greatestWithin(up, tie) : near;
      // Counting the parts in the band by their sizes costs four more
      // pointers; it pays where those parts hold several places a p.
      const double spread = static_cast<double>(b[last - 1]) - static_cast<double>(b[first]);
      const double certainWidth = c1 + d1 - 2 * near;
      const bool byParts =
          inWindow && certainWidth > 0 &&
          (allParts || (last - first) * std::min(1.0, certainWidth / spread) >= kCertainFrom);
      // First places of [first, last), for the current p (x its other
      // value), whose fl(x - y) <= d2, <= d1, <= near, and whose
      // fl(y - x) > near, >= c1, >= c2 (y the place's other value).
      uint32_t n0 = first, n1 = first, nz = first, pz = first, p1 = first, p2 = first;
      RowBuffer& rows = inWindow ? inside : slices;
#if defined(__x86_64__)
      static const bool hasAvx2 = __builtin_cpu_supports("avx2");
      const bool avx2 = hasAvx2 && vectorLoops;
      if (avx2 && screen && !byParts) {
        // Eight p a block, each block against the candidates of its first
        // and last p and all between (their x ascending, so the union of
        // their rows).
        CandidateEnds ends;
        ends.at.fill(first);
        ends.bound.fill(-INFINITY);
        for (uint32_t s = begin; s < end; s += 8) {
          const uint32_t count = std::min(end - s, 8u);
          const uint32_t from = moveTo(b, ends, 0, last, early(b[s], -d2));
          const uint32_t to =
              std::max(from, moveTo(b, ends, 5, last, late(b[s + count - 1], c2)));
          if (from == to) continue;
          if (inWindow) {
            countBlockScreenAvx2<kSkipNear, false>(o, b, s, count, from, to, w, near, pos, neg);
          } else {
            countBlockScreenAvx2<kSkipNear, true>(o, b, s, count, from, to, w, near, pos, neg);
          }
        }
        return true;
      }
      if (avx2) {
        CandidateEnds ends;
        ends.at.fill(first);
        ends.bound.fill(-INFINITY);
        for (uint32_t s = begin; s < end; flush(true)) {
          s = byParts ? partRowsAvx2(o, b, s, end, last, {d2, d1, near, c1, c2}, ends, rows, pos,
                                     neg)
                      : candidateRowsAvx2(o, b, s, end, last, d2, c2, ends, rows);
        }
        return true;
      }
#endif
      for (uint32_t s = begin; s < end; ++s) {
        const double x = b[s];
        advance(n0, last, [&](uint32_t q) { return x - static_cast<double>(b[q]) > d2; });
        advance(p2, last, [&](uint32_t q) { return static_cast<double>(b[q]) - x < c2; });
        if (!byParts) {
          // p2 >= n0: the places before n0 have other values below x.
          if (n0 < p2) rows.push({o[s], b[s], n0, p2});
          flush(true);
          continue;
        }
        // Each pointer on its own (so that their loads overlap), then the
        // ends of the parts from them.
        advance(n1, last, [&](uint32_t q) { return x - static_cast<double>(b[q]) > d1; });
        advance(nz, last, [&](uint32_t q) { return x - static_cast<double>(b[q]) > near; });
        advance(pz, last, [&](uint32_t q) { return static_cast<double>(b[q]) - x <= near; });
        advance(p1, last, [&](uint32_t q) { return static_cast<double>(b[q]) - x < c1; });
        // n1 >= n0 as d1 <= d2; pz >= nz and p1 >= n0 as the places before
        // n0 have other values below x; where d2 < near the places between
        // nz and n0 are out of the band.
        const uint32_t negEnd = std::max(nz, n0);
        const uint32_t negCertain = std::min(n1, negEnd), posCertain = std::max(pz, p1);
        const uint32_t posEnd = std::max(p2, posCertain);
        neg += negEnd - negCertain;
        pos += posCertain - pz;
        if (n0 < negCertain) rows.push({o[s], b[s], n0, negCertain});
        if (posCertain < posEnd) rows.push({o[s], b[s], posCertain, posEnd});
        flush(true);
      }
      return true;
    };
    auto lowest = [&](uint32_t place) { return static_cast<double>(side.value[place]); };
    for (std::size_t i = bucketBegin; i < bucketEnd; ++i) {
      // The bucket and the next one by their fine buckets: within each,
      // and each with the later ones.
      o = fineOwn.data();
      b = fineOth.data();
      const uint32_t fineEnd = fineFirst[std::min(buckets, i + 2)];
      for (uint32_t f = fineFirst[i]; f < fineFirst[i + 1]; ++f) {
        const uint32_t begin = fineStart[f], end = fineStart[f + 1];
        within(begin, end);
        for (uint32_t g = f + 1; g < fineEnd; ++g) {
          const uint32_t first = fineStart[g], last = fineStart[g + 1];
          if (!across(begin, end, first, last, lowest(first) - lowest(end - 1),
                      lowest(last - 1) - lowest(begin))) {
            break;
          }
        }
      }
      flush(false);
      // The buckets from the one after next on.
      o = own.data();
      b = oth.data();
      const uint32_t begin = start[i], end = start[i + 1];
      for (std::size_t j = i + 2; j < buckets; ++j) {
        const uint32_t first = start[j], last = start[j + 1];
        if (!across(begin, end, first, last, lowest(first) - lowest(end - 1),
                    lowest(last - 1) - lowest(begin))) {
          break;
        }
      }
      flush(false);
    }
    bucketPos += pos;
    bucketNeg += neg;
  };
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, buckets));
  if (threads <= 1) {
    sortBuckets(0, buckets);
    work(0, buckets, bandPos, bandNeg);
    return;
  }
  // The buckets are sorted, then counted, each handed out a few at a time;
  // the integer sums do not depend on which thread took which.
  constexpr std::size_t kSortChunk = 16;
  std::atomic<std::size_t> nextSort{0}, next{0};
  std::atomic<unsigned> sorted{0};
  std::vector<int64_t> pos(threads, 0), neg(threads, 0);
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (std::size_t b; (b = nextSort.fetch_add(kSortChunk)) < buckets;) {
        sortBuckets(b, std::min(buckets, b + kSortChunk));
      }
      sorted.fetch_add(1);
      while (sorted.load() < threads) std::this_thread::yield();
      for (std::size_t b; (b = next.fetch_add(1)) < buckets;) work(b, b + 1, pos[t], neg[t]);
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (unsigned t = 0; t < threads; ++t) {
    bandPos += pos[t];
    bandNeg += neg[t];
  }
}

// Round to nearest, no flush to zero, subnormals kept.
bool defaultEnvironment() {
#if defined(__x86_64__)
  return (_mm_getcsr() & 0xE040u) == 0;
#else
  return std::fegetround() == FE_TONEAREST;
#endif
}

PairCounts enumerate(std::span<const float> tree, std::span<const float> matrix,
                     bool testOverflow) {
  PairCounts counts;
  const std::size_t n = tree.size();
  for (std::size_t i = 1; i < n; ++i) {
    const double ti = tree[i], mi = matrix[i];
    int64_t concordant = 0, discordant = 0;
    bool overflow = false;
    for (std::size_t j = 0; j < i; ++j) {
      const double P = (ti - tree[j]) * (mi - matrix[j]);
      concordant += P >= kUpperEdge;
      discordant += P < kLowerThreshold;
      if (testOverflow) overflow |= std::fabs(P) >= kOverflowEdge;
    }
    counts.concordant += concordant;
    counts.discordant += discordant;
    counts.overflow |= overflow;
  }
  return counts;
}

}  // namespace

std::span<const Split> bandSplits() { return kSplits; }

TreeSide::TreeSide(uint32_t languages, std::span<const float> distances, const MatrixSide& matrix)
    : languages_(languages), values_(distances.begin(), distances.end()) {
  buildSorted(languages, values_, sorted_);
  // The split whose windows hold the fewest pairs of pairs, the tree's
  // estimated, the matrix's exact; then the tree's windows for it.
  uint64_t best = UINT64_MAX;
  for (std::size_t s = 0; s < std::size(kSplits); ++s) {
    const uint64_t pairs =
        estimateWindows(sorted_, kSplits[s].tree) + matrix.sorted().windowPairs[s];
    if (pairs < best) {
      best = pairs;
      split_ = s;
    }
  }
  measureWindows(sorted_, split_, kSplits[split_].tree);
}

MatrixSide::MatrixSide(uint32_t languages, std::span<const float> distances)
    : languages_(languages), values_(distances.begin(), distances.end()) {
  buildSorted(languages, values_, sorted_);
  for (std::size_t s = 0; s < std::size(kSplits); ++s) {
    measureWindows(sorted_, s, kSplits[s].matrix);
  }
  rank_.resize(values_.size());
  for (std::size_t r = 0; r < sorted_.runs(); ++r) {
    for (uint32_t p = sorted_.runStart[r]; p < sorted_.runStart[r + 1]; ++p) {
      rank_[sorted_.pair[p]] = static_cast<uint32_t>(r);
    }
  }
  ranks_ = static_cast<uint32_t>(sorted_.runs());
}

PairCounts enumerateCounts(std::span<const float> tree, std::span<const float> matrix) {
  return enumerate(tree, matrix, true);
}

PairCounts CountScratch::count(const TreeSide& tree, const MatrixSide& matrix,
                               std::span<const uint32_t> permutation) {
  const std::size_t n = tree.values().size();
  lastEnumerated_ = false;
  lastWindowPairs_ = 0;
  if (n < 2) return {};
  const SortedSide& byTree = tree.sorted();
  const SortedSide& byMatrix = matrix.sorted();
  const bool identity = permutation.empty();
  auto matrixPair = [&](uint32_t i, uint32_t j) {
    return identity ? pairIndex(i, j) : pairIndex(permutation[i], permutation[j]);
  };

  // The split whose windows hold the fewest pairs of pairs; where even
  // those are more than a quarter of all pairs of pairs, enumerating them
  // all is faster. A product that may overflow must be tested one by one.
  const std::size_t split = tree.split();
  const uint64_t windowPairs = byTree.windowPairs[split] + byMatrix.windowPairs[split];
  const uint64_t all = uint64_t{n} * (n - 1) / 2;
  const bool mayOverflow =
      !((byTree.high - byTree.low) * (byMatrix.high - byMatrix.low) < kOverflowEdge);
  if (mayOverflow || windowPairs > all / 4) {
    lastEnumerated_ = true;
    permuted_.resize(n);
    for (uint32_t i = 1; i < tree.languages(); ++i) {
      for (uint32_t j = 0; j < i; ++j) {
        permuted_[pairIndex(i, j)] = matrix.values()[matrixPair(i, j)];
      }
    }
    return enumerate(tree.values(), permuted_, mayOverflow);
  }
  lastWindowPairs_ = windowPairs;

  // The matrix rank and value of every place of the tree order.
  rank_.resize(n);
  matrixOwn_.resize(n + kTail);
  std::fill(matrixOwn_.begin() + static_cast<long>(n), matrixOwn_.end(), 0.0f);
  const std::span<const uint32_t> ranks = matrix.rank();
  const std::span<const float> values = matrix.values();
  for (std::size_t p = 0; p < n; ++p) {
    const uint64_t k = matrixPair(byTree.first[p], byTree.second[p]);
    rank_[p] = ranks[k];
    matrixOwn_[p] = values[k];
  }

  // Knight's count, run of equal tree values by run: each entry is compared
  // with the entries of the earlier runs only (which have smaller tree
  // values), through a Fenwick tree of their matrix ranks.
  const uint32_t rankCount = matrix.ranks();
  fenwick_.assign(rankCount + 1, 0);
  seen_.assign(rankCount, 0);
  int64_t positive = 0, negative = 0;
  uint64_t inserted = 0;
  for (std::size_t r = 0; r < byTree.runs(); ++r) {
    const uint32_t begin = byTree.runStart[r], end = byTree.runStart[r + 1];
    for (uint32_t p = begin; p < end; ++p) {
      const uint32_t rank = rank_[p];
      uint64_t below = 0;
      for (uint32_t x = rank; x > 0; x &= x - 1) below += fenwick_[x];
      positive += static_cast<int64_t>(below);
      negative += static_cast<int64_t>(inserted - below - seen_[rank]);
    }
    for (uint32_t p = begin; p < end; ++p) {
      const uint32_t rank = rank_[p];
      for (uint32_t x = rank + 1; x <= rankCount; x += x & (0u - x)) ++fenwick_[x];
      ++seen_[rank];
    }
    inserted += end - begin;
  }

  // Single-precision screening where the series allow it (see
  // countBandScreenAvx2).
  const bool screen = screening_ && defaultEnvironment() &&
                      byTree.high - byTree.low <= agreement::kScreenRange &&
                      byMatrix.high - byMatrix.low <= agreement::kScreenRange;
  // Large windows by buckets, which enumerate only the candidates near the
  // band; small ones (where sorting the buckets would cost more) whole.
  const bool allParts = bucketing_ == Bucketing::kAlwaysByParts;
  const bool buckets =
      bucketing_ == Bucketing::kAlways || allParts ||
      (bucketing_ == Bucketing::kLargeWindows && windowPairs > kBucketedFrom);
  int64_t bandPos = 0, bandNeg = 0;
  if (buckets) {
    countBandBucketed<false>(byTree, matrixOwn_.data(), kSplits[split].tree, 0.0, screen, allParts,
                             vectorLoops_, threads_, buckets_, bandPos, bandNeg);
  } else {
    countBand<false>(byTree, matrixOwn_.data(), byTree.windowEnd[split].data(), 0.0, screen,
                     byTree.windowPairs[split], threads_, bandPos, bandNeg);
  }
  if (byMatrix.windowPairs[split] > 0) {
    // The tree value of every place of the matrix order: the matrix pair
    // (a, b) stands at the tree pair of the languages permuted onto a and b.
    treeOther_.resize(n + kTail);
    std::fill(treeOther_.begin() + static_cast<long>(n), treeOther_.end(), 0.0f);
    if (!identity) {
      inverse_.resize(permutation.size());
      for (uint32_t i = 0; i < permutation.size(); ++i) inverse_[permutation[i]] = i;
    }
    for (std::size_t q = 0; q < n; ++q) {
      const uint64_t k = identity
                             ? byMatrix.pair[q]
                             : pairIndex(inverse_[byMatrix.first[q]], inverse_[byMatrix.second[q]]);
      treeOther_[q] = tree.values()[k];
    }
    if (buckets) {
      countBandBucketed<true>(byMatrix, treeOther_.data(), kSplits[split].matrix,
                              kSplits[split].tree, screen, allParts, vectorLoops_, threads_,
                              buckets_, bandPos, bandNeg);
    } else {
      countBand<true>(byMatrix, treeOther_.data(), byMatrix.windowEnd[split].data(),
                      kSplits[split].tree, screen, byMatrix.windowPairs[split], threads_, bandPos,
                      bandNeg);
    }
  }
  return {positive - bandPos, negative - bandNeg, false};
}

}  // namespace treeagree::engine
