// The AVX2 loops of the engine: the band's windows and the count by
// buckets, 4 pairs of pairs a step in double precision or 8 in single
// precision with the screening of the enumeration kernels. Reached only
// through the table of engine_kernels.cc, on machines that run AVX2.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "agreement/agreement_kernels.h"
#include "engine/engine_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace treeagree::engine {
namespace {

using agreement::kLowerThreshold;
using agreement::kUpperEdge;

#define TREEAGREE_ENGINE_AVX2 __attribute__((target("avx2")))


// The loop above, 4 pairs of pairs a step; a window's last, partial step
// reads up to 3 values past it (kTail readable values follow the last
// place) and masks them out.
template <bool kSkipNear>
TREEAGREE_ENGINE_AVX2 void countBandAvx2(const SortedSide& side, const float* other,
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

// One step of 8 pairs of pairs screened in single precision (see
// countBandScreenAvx2 below): from the changes D and E and the lanes kept,
// the lanes surely in the band, those of them below 0, and the lanes the
// screening leaves undecided.
template <bool kSkipNear>
struct ScreenStep {
  TREEAGREE_ENGINE_AVX2 explicit ScreenStep(double near)
      : low(_mm256_set1_ps(agreement::kScreenLow)),
        high(_mm256_set1_ps(agreement::kScreenHigh)),
        zero(_mm256_setzero_ps()),
        nearV(_mm256_set1_ps(static_cast<float>(near))),
        absMask(_mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))) {}
  TREEAGREE_ENGINE_AVX2 void test(__m256 d, __m256 e, __m256 keep, __m256i& isBand,
                                  __m256i& isNeg, __m256& undecided) const {
    const __m256 absQ = _mm256_and_ps(_mm256_mul_ps(d, e), absMask);
    __m256 band = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(absQ, low, _CMP_LE_OQ), keep),
                                _mm256_and_ps(_mm256_cmp_ps(d, zero, _CMP_NEQ_OQ),
                                              _mm256_cmp_ps(e, zero, _CMP_NEQ_OQ)));
    undecided = _mm256_and_ps(_mm256_cmp_ps(absQ, low, _CMP_GT_OQ),
                              _mm256_cmp_ps(absQ, high, _CMP_LE_OQ));
    if constexpr (kSkipNear) {
      const __m256 absE = _mm256_and_ps(e, absMask);
      band = _mm256_and_ps(band, _mm256_cmp_ps(absE, nearV, _CMP_GT_OQ));
      undecided = _mm256_or_ps(undecided, _mm256_cmp_ps(absE, nearV, _CMP_EQ_OQ));
    }
    // The sign of the product: the sign bits of the two changes differ.
    const __m256 negative = _mm256_xor_ps(d, e);
    isNeg = _mm256_castps_si256(_mm256_and_ps(
        band, _mm256_castsi256_ps(_mm256_srai_epi32(_mm256_castps_si256(negative), 31))));
    isBand = _mm256_castps_si256(band);
  }
  __m256 low, high, zero, nearV, absMask;
};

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
TREEAGREE_ENGINE_AVX2 void countBandScreenAvx2(const SortedSide& side, const float* other,
                                              const uint32_t* windowEnd, double near,
                                              std::size_t runBegin, std::size_t runEnd,
                                              int64_t& bandPos, int64_t& bandNeg) {
  alignas(32) static constexpr int32_t kKeep[16] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                    0,  0,  0,  0,  0,  0,  0,  0};
  const float* own = side.value.data();
  const ScreenStep<kSkipNear> screen(near);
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
        __m256 undecided;
        __m256i isBand, isNeg;
        screen.test(d, e, keep, isBand, isNeg, undecided);
        open = _mm256_or_ps(open, _mm256_and_ps(undecided, keep));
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

// One place's row with each pair of pairs told to both of its places: the
// screening of countBandScreenAvx2, with the window's test of
// countSlicesScreenAvx2 where kWindow (|D| < w decides where |D| != w), a
// step whose lanes are not all decided counted again exactly lane by lane.
// The last, partial step reads and writes back up to 7 places past the row
// unchanged (kTail follow the last).
template <bool kSkipNear, bool kWindow>
TREEAGREE_ENGINE_AVX2 void eachRowScreenAvx2(float ownP, float otherP, const float* own,
                                            const float* other, uint32_t from, uint32_t to,
                                            double w, double near, uint32_t* above,
                                            uint32_t* below, uint32_t& up, uint32_t& down) {
  if (from >= to) return;
  alignas(32) static constexpr int32_t kKeep[16] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                    0,  0,  0,  0,  0,  0,  0,  0};
  const ScreenStep<kSkipNear> screen(near);
  const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
  const __m256 width = _mm256_set1_ps(static_cast<float>(w));
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const uint32_t full = from + (to - from) / 8 * 8;
  const __m256 keepLast =
      _mm256_loadu_ps(reinterpret_cast<const float*>(kKeep + 8 - (to - full)));
  const __m256 o = _mm256_set1_ps(ownP);
  const __m256 x = _mm256_set1_ps(otherP);
  __m256i rowPos = _mm256_setzero_si256(), rowNeg = _mm256_setzero_si256();
  for (uint32_t q = from; q < to; q += 8) {
    const __m256 keep = q == full ? keepLast : all;
    const __m256 d = _mm256_sub_ps(_mm256_loadu_ps(own + q), o);
    const __m256 e = _mm256_sub_ps(_mm256_loadu_ps(other + q), x);
    __m256 inside = keep;
    if constexpr (kWindow) {
      inside = _mm256_and_ps(keep, _mm256_cmp_ps(_mm256_and_ps(d, absMask), width, _CMP_LT_OQ));
    }
    __m256 undecided;
    __m256i isBand, isNeg;
    screen.test(d, e, inside, isBand, isNeg, undecided);
    if constexpr (kWindow) {
      undecided = _mm256_or_ps(
          undecided, _mm256_cmp_ps(_mm256_and_ps(d, absMask), width, _CMP_EQ_OQ));
    }
    __m256i isPos = _mm256_andnot_si256(isNeg, isBand);
    if (_mm256_movemask_ps(_mm256_and_ps(undecided, keep)) != 0) {
      // In double precision, as the portable loop counts.
      alignas(32) int32_t a8[8], b8[8];
      const double od = ownP, xd = otherP;
      for (uint32_t l = 0; l < 8; ++l) {
        a8[l] = b8[l] = 0;
        if (q + l >= to) continue;
        const double dOwn = static_cast<double>(own[q + l]) - od;
        const double dOther = static_cast<double>(other[q + l]) - xd;
        const double P = dOwn * dOther;
        const bool counted = (!kWindow || (dOwn != 0.0 && std::fabs(dOwn) <= w)) &&
                             (!kSkipNear || std::fabs(dOther) > near);
        a8[l] = -static_cast<int32_t>(counted & (P > 0.0) & (P < kUpperEdge));
        b8[l] = -static_cast<int32_t>(counted & (P < 0.0) & (P >= kLowerThreshold));
      }
      isPos = _mm256_load_si256(reinterpret_cast<const __m256i*>(a8));
      isNeg = _mm256_load_si256(reinterpret_cast<const __m256i*>(b8));
    }
    __m256i* upQ = reinterpret_cast<__m256i*>(above + q);
    __m256i* downQ = reinterpret_cast<__m256i*>(below + q);
    _mm256_storeu_si256(upQ, _mm256_sub_epi32(_mm256_loadu_si256(upQ), isPos));
    _mm256_storeu_si256(downQ, _mm256_sub_epi32(_mm256_loadu_si256(downQ), isNeg));
    rowPos = _mm256_sub_epi32(rowPos, isPos);
    rowNeg = _mm256_sub_epi32(rowNeg, isNeg);
  }
  alignas(32) uint32_t p8[8], n8[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(p8), rowPos);
  _mm256_store_si256(reinterpret_cast<__m256i*>(n8), rowNeg);
  for (int k = 0; k < 8; ++k) {
    up += p8[k];
    down += n8[k];
  }
}

// The windows with each pair of pairs told to both of its places: every
// place of a run against its window, whose places all lie after the run
// and within its width.
template <bool kSkipNear>
TREEAGREE_ENGINE_AVX2 void eachBandScreenAvx2(const SortedSide& side, const float* other,
                                             const uint32_t* windowEnd, double near,
                                             uint32_t* above, uint32_t* below) {
  const float* own = side.value.data();
  for (std::size_t r = 0; r < side.runs(); ++r) {
    const uint32_t from = side.runStart[r + 1];
    const uint32_t to = side.runStart[windowEnd[r]];
    for (uint32_t p = side.runStart[r]; p < from; ++p) {
      eachRowScreenAvx2<kSkipNear, false>(own[p], other[p], own, other, from, to, INFINITY,
                                          near, above, below, above[p], below[p]);
    }
  }
}

// A row's last step reads up to 3 places past it (kTail readable values
// follow the last place) and masks them out.
template <bool kSkipNear>
TREEAGREE_ENGINE_AVX2 void countSlicesAvx2(std::span<const Slice> slices, const float* own,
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
TREEAGREE_ENGINE_AVX2 inline void drainLanes(__m256i& pos8, __m256i& neg8, int64_t& pos,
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
TREEAGREE_ENGINE_AVX2 void countSlicesScreenAvx2(std::span<const Slice> slices, const float* own,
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
      // Counted again in double precision, 4 places a step.
      countSlicesAvx2<kSkipNear>({&s, 1}, own, other, w, near, pos, neg);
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
TREEAGREE_ENGINE_AVX2 void countBlockScreenAvx2(const float* own, const float* other, uint32_t s,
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
      const Slice row{own[s + k], other[s + k], from, to};
      countSlicesAvx2<kSkipNear>({&row, 1}, own, other, w, near, pos, neg);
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
TREEAGREE_ENGINE_AVX2 void countWithinScreenAvx2(const float* own, const float* other, uint32_t s,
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
      const Slice row{own[s + k], other[s + k], s + k + 1, end};
      countSlicesAvx2<kSkipNear>({&row, 1}, own, other, w, near, pos, neg);
    }
    return;
  }
  // A lane gains at most one a place, and a bucket's places are fewer
  // than 2^32.
  drainLanes(pos8, neg8, pos, neg);
}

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
// The float after v and the one before (std::nextafter toward +-infinity,
// inline: the bounds are made for every place), for v not NaN.
inline float floatUp(float v) {
  if (v == 0) return std::numeric_limits<float>::denorm_min();
  if (v == INFINITY) return v;
  const uint32_t bits = std::bit_cast<uint32_t>(v);
  return std::bit_cast<float>(v > 0 ? bits + 1 : bits - 1);
}
inline float floatDown(float v) { return -floatUp(-v); }

inline float widened(double value, double slack) {
  const double v = value + slack;
  if (v > std::numeric_limits<float>::max()) return INFINITY;
  if (v < -std::numeric_limits<float>::max()) return -INFINITY;
  return static_cast<float>(v);
}
inline float early(double x, double offset) {
  return floatDown(widened(x + offset, -(std::fabs(x) + std::fabs(offset)) * 0x1p-22));
}
inline float late(double x, double offset) {
  return floatUp(widened(x + offset, (std::fabs(x) + std::fabs(offset)) * 0x1p-22));
}

// The first place at or after q, before last, whose value is not below t
// (the places below t form a first part of [q, last)), 8 places a step;
// the places after last are readable (kTail follow the arrays) and
// masked.
TREEAGREE_ENGINE_AVX2 inline uint32_t firstNotBelow(const float* b, uint32_t q, uint32_t last,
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
TREEAGREE_ENGINE_AVX2 inline uint32_t moveTo(const float* b, CandidateEnds& ends, int k,
                                            uint32_t last, float bound) {
  ends.bound[k] = std::max(ends.bound[k], bound);
  ends.at[k] = firstNotBelow(b, ends.at[k], last, ends.bound[k]);
  return ends.at[k];
}

TREEAGREE_ENGINE_AVX2 uint32_t candidateRowsAvx2(const float* o, const float* b, uint32_t s,
                                                uint32_t end, uint32_t last, double d2, double c2,
                                                CandidateEnds& ends, RowBuffer& rows) {
  for (; s < end && !rows.full(); ++s) {
    if (b[s] != ends.x) {
      const double x = b[s];
      ends.x = b[s];
      moveTo(b, ends, 0, last, early(x, -d2));
      moveTo(b, ends, 5, last, late(x, c2));
    }
    const uint32_t from = ends.at[0];
    const uint32_t to = std::max(from, ends.at[5]);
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
TREEAGREE_ENGINE_AVX2 uint32_t partRowsAvx2(const float* o, const float* b, uint32_t s,
                                           uint32_t end, uint32_t last, PartThresholds t,
                                           CandidateEnds& ends, RowBuffer& rows, int64_t& pos,
                                           int64_t& neg) {
  for (; s < end && !rows.full(); ++s) {
    if (b[s] != ends.x) {
      const double x = b[s];
      const float xf = b[s];
      ends.x = xf;
      moveTo(b, ends, 0, last, early(x, -t.d2));
      moveTo(b, ends, 1, last, late(x, -t.d1));
      // With near 0 the part between, 0 <= fl(x - y) and fl(y - x) <= 0, is
      // exactly the y equal to x (ties: P = 0): its ends, the first y not
      // below x and the first above it, are found exactly, and nothing
      // between them is tested (a widened bound would leave every place
      // equal to x to test, and equal values are common). Then c = d', and
      // [b, c), [d', e) are the parts in the band as before.
      moveTo(b, ends, 2, last, t.near == 0 ? xf : early(x, -t.near));
      moveTo(b, ends, 3, last, t.near == 0 ? floatUp(xf) : late(x, t.near));
      moveTo(b, ends, 4, last, early(x, t.c1));
      moveTo(b, ends, 5, last, late(x, t.c2));
    }
    const uint32_t a = ends.at[0];
    const uint32_t bb = std::max(a, ends.at[1]);
    const uint32_t c = ends.at[2], d = ends.at[3], e = ends.at[4], f = ends.at[5];
    const uint32_t negEnd = std::max(bb, c);
    const uint32_t posBegin = std::max(d, negEnd), posEnd = std::max(e, posBegin);
    neg += negEnd - bb;
    pos += posEnd - posBegin;
    if (a < bb) rows.push({o[s], b[s], a, bb});
    if (negEnd < posBegin && t.near != 0) rows.push({o[s], b[s], negEnd, posBegin});
    if (posEnd < f) rows.push({o[s], b[s], posEnd, f});
  }
  return s;
}

// The block loop of a pair of bucket ranges (see countBandBucketed):
// eight p a block, each block against the candidates of its first and
// last p and all between (their x ascending, so the union of their rows).
template <bool kSkipNear, bool kWindow>
TREEAGREE_ENGINE_AVX2 void acrossBlocksScreenAvx2(const float* o, const float* b, uint32_t begin,
                                                  uint32_t end, uint32_t first, uint32_t last,
                                                  double d2, double c2, double w, double near,
                                                  int64_t& pos, int64_t& neg) {
  CandidateEnds ends;
  ends.at.fill(first);
  ends.bound.fill(-INFINITY);
  for (uint32_t s = begin; s < end; s += 8) {
    const uint32_t count = std::min(end - s, 8u);
    const uint32_t from = moveTo(b, ends, 0, last, early(b[s], -d2));
    const uint32_t to = std::max(from, moveTo(b, ends, 5, last, late(b[s + count - 1], c2)));
    if (from == to) continue;
    countBlockScreenAvx2<kSkipNear, kWindow>(o, b, s, count, from, to, w, near, pos, neg);
  }
}

// The row gatherers from a fresh set of pointers.
TREEAGREE_ENGINE_AVX2 void gatherRowsAvx2(const float* o, const float* b, uint32_t begin,
                                          uint32_t end, uint32_t first, uint32_t last,
                                          const PartThresholds* parts, double d2, double c2,
                                          RowBuffer& rows, int64_t& pos, int64_t& neg,
                                          void (*flush)(void*), void* context) {
  CandidateEnds ends;
  ends.at.fill(first);
  ends.bound.fill(-INFINITY);
  for (uint32_t s = begin; s < end; flush(context)) {
    s = parts != nullptr ? partRowsAvx2(o, b, s, end, last, *parts, ends, rows, pos, neg)
                         : candidateRowsAvx2(o, b, s, end, last, d2, c2, ends, rows);
  }
}

}  // namespace

Kernels avx2Kernels() {
  Kernels k = portableKernels();
  k.bandRuns[0][0] = countBandAvx2<false>;
  k.bandRuns[1][0] = countBandAvx2<true>;
  k.bandRuns[0][1] = countBandScreenAvx2<false>;
  k.bandRuns[1][1] = countBandScreenAvx2<true>;
  k.eachRuns[0][1] = eachBandScreenAvx2<false>;
  k.eachRuns[1][1] = eachBandScreenAvx2<true>;
  k.eachRow[0][1] = eachRowScreenAvx2<false, true>;
  k.eachRow[1][1] = eachRowScreenAvx2<true, true>;
  k.slices[0][0] = countSlicesAvx2<false>;
  k.slices[1][0] = countSlicesAvx2<true>;
  k.slices[0][1] = countSlicesScreenAvx2<false, true>;
  k.slices[1][1] = countSlicesScreenAvx2<true, true>;
  k.slices[0][2] = countSlicesScreenAvx2<false, false>;
  k.slices[1][2] = countSlicesScreenAvx2<true, false>;
  k.within[0] = countWithinScreenAvx2<false>;
  k.within[1] = countWithinScreenAvx2<true>;
  k.blocks[0][0] = acrossBlocksScreenAvx2<false, false>;
  k.blocks[1][0] = acrossBlocksScreenAvx2<true, false>;
  k.blocks[0][1] = acrossBlocksScreenAvx2<false, true>;
  k.blocks[1][1] = acrossBlocksScreenAvx2<true, true>;
  k.gatherRows = gatherRowsAvx2;
  return k;
}

}  // namespace treeagree::engine

#endif
