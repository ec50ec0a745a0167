// The vector kernels. Each is compiled for its own instruction set with a
// target attribute, so the executable itself stays baseline x86-64 and the
// dispatcher picks a kernel at run time.
//
// Row i pairs entry i with entries 1 to i-1. Entry 1 starts a 64-byte line,
// so the chunks that start at entries 1, 1 + W, 1 + 2W, ... are aligned
// loads (unaligned ones measured 5% slower). The last chunk of a row reaches
// past i - 1; its extra lanes get a zero difference, hence a zero product:
// tied, never an overflow, never counted.
//
// Exact rows do, lane by lane, the arithmetic of the scalar kernel: the two
// double-precision subtractions, the multiplication, the tests against -t
// and kUpperEdge. Screened rows do the single-precision pass described in
// agreement_kernels.h; a row it cannot settle is redone exactly (AVX2: only
// the chunks of the row that it cannot settle).
#include "agreement/agreement_kernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>

namespace treeagree::agreement {
namespace {

// Lane masks for the last chunk of a row: kKeep32 + 16 - r and
// kKeep64 + 8 - r start with r all-ones lanes.
alignas(64) constexpr int32_t kKeep32[32] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                             -1, -1, -1, -1, -1, 0,  0,  0,  0,  0,  0,
                                             0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
alignas(64) constexpr int64_t kKeep64[16] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                             0,  0,  0,  0,  0,  0,  0,  0};

// The screening pass needs the default control word: round to nearest
// (RC = 00), no flush to zero (FZ, bit 15), no denormals-are-zero (DAZ,
// bit 6).
Mode effectiveMode(Mode mode) {
  if (mode == Mode::kScreen && (_mm_getcsr() & 0xE040u) != 0) return Mode::kExact;
  return mode;
}

int64_t sum64(const int64_t* lanes, int count) {
  int64_t total = 0;
  for (int k = 0; k < count; ++k) total += lanes[k];
  return total;
}

int64_t sum32(const int32_t* lanes, int count) {
  int64_t total = 0;
  for (int k = 0; k < count; ++k) total += lanes[k];
  return total;
}

// ---- SSE2: 2 double / 4 float lanes --------------------------------------

struct Sse2Exact {
  __m128i conc = _mm_setzero_si128();
  __m128i disc = _mm_setzero_si128();
  __m128d maxAbs = _mm_setzero_pd();
};

inline __m128d sse2LoadTwo(const float* p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

template <bool kTest>
inline void sse2ExactStep(Sse2Exact& acc, __m128d dT, __m128d dM) {
  const __m128d P = _mm_mul_pd(dT, dM);
  acc.disc =
      _mm_sub_epi64(acc.disc, _mm_castpd_si128(_mm_cmplt_pd(P, _mm_set1_pd(kLowerThreshold))));
  acc.conc = _mm_sub_epi64(acc.conc, _mm_castpd_si128(_mm_cmpge_pd(P, _mm_set1_pd(kUpperEdge))));
  if (kTest) {
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    acc.maxAbs = _mm_max_pd(acc.maxAbs, _mm_and_pd(P, absMask));
  }
}

template <bool kTest>
void sse2ExactRow(const Series& s, int32_t i, Sse2Exact& acc) {
  const __m128d ti = _mm_set1_pd(s.tree[i]);
  const __m128d mi = _mm_set1_pd(s.matrix[i]);
  int32_t j = 1;
  for (; j + 1 < i; j += 2) {
    sse2ExactStep<kTest>(acc, _mm_sub_pd(ti, sse2LoadTwo(s.tree + j)),
                         _mm_sub_pd(mi, sse2LoadTwo(s.matrix + j)));
  }
  if (j < i) {
    const __m128d keep =
        _mm_castsi128_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep64 + 8 - (i - j))));
    sse2ExactStep<kTest>(acc, _mm_and_pd(keep, _mm_sub_pd(ti, sse2LoadTwo(s.tree + j))),
                         _mm_and_pd(keep, _mm_sub_pd(mi, sse2LoadTwo(s.matrix + j))));
  }
}

Counts sse2Finish(const Sse2Exact& acc, int64_t screenedConc, int64_t screenedDisc) {
  alignas(16) int64_t c[2], d[2];
  alignas(16) double a[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(c), acc.conc);
  _mm_store_si128(reinterpret_cast<__m128i*>(d), acc.disc);
  _mm_store_pd(a, acc.maxAbs);
  return {sum64(c, 2) + screenedConc, sum64(d, 2) + screenedDisc,
          a[0] >= kOverflowEdge || a[1] >= kOverflowEdge};
}

// One screening step on 4 lanes: counts Q > H and Q < -H, and ORs into
// `window` the lanes whose |Q| falls in the bit window around t.
#define TREEAGREE_SSE2_SCREEN(dT, dM, conc, disc, window)                                      \
  do {                                                                                         \
    const __m128 Q_ = _mm_mul_ps(dT, dM);                                                      \
    conc = _mm_sub_epi32(conc, _mm_castps_si128(_mm_cmpgt_ps(Q_, high)));                      \
    disc = _mm_sub_epi32(disc, _mm_castps_si128(_mm_cmplt_ps(Q_, minusHigh)));                 \
    window = _mm_or_si128(                                                                     \
        window, _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(Q_), windowMask), windowBits)); \
  } while (false)

Counts sse2Run(const Series& s, Mode mode) {
  mode = effectiveMode(mode);
  Sse2Exact exact;
  if (mode == Mode::kExactWithOverflowTest) {
    for (int32_t i = 2; i <= s.n; ++i) sse2ExactRow<true>(s, i, exact);
    return sse2Finish(exact, 0, 0);
  }
  if (mode == Mode::kExact) {
    for (int32_t i = 2; i <= s.n; ++i) sse2ExactRow<false>(s, i, exact);
    return sse2Finish(exact, 0, 0);
  }
  const __m128 high = _mm_set1_ps(kScreenHigh);
  const __m128 minusHigh = _mm_set1_ps(-kScreenHigh);
  const __m128i windowMask = _mm_set1_epi32(static_cast<int32_t>(kScreenWindowMask));
  const __m128i windowBits = _mm_set1_epi32(static_cast<int32_t>(kScreenWindow));
  __m128i concTotal = _mm_setzero_si128(), discTotal = _mm_setzero_si128();
  for (int32_t i = 2; i <= s.n; ++i) {
    const __m128 ti = _mm_set1_ps(s.tree[i]);
    const __m128 mi = _mm_set1_ps(s.matrix[i]);
    __m128i conc = _mm_setzero_si128(), disc = conc, window = conc;
    int32_t j = 1;
    for (; j + 3 < i; j += 4) {
      TREEAGREE_SSE2_SCREEN(_mm_sub_ps(ti, _mm_load_ps(s.tree + j)),
                            _mm_sub_ps(mi, _mm_load_ps(s.matrix + j)), conc, disc, window);
    }
    if (j < i) {
      const __m128 keep = _mm_castsi128_ps(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKeep32 + 16 - (i - j))));
      TREEAGREE_SSE2_SCREEN(_mm_and_ps(keep, _mm_sub_ps(ti, _mm_load_ps(s.tree + j))),
                            _mm_and_ps(keep, _mm_sub_ps(mi, _mm_load_ps(s.matrix + j))), conc, disc,
                            window);
    }
    if (_mm_movemask_epi8(window) == 0) {
      concTotal = _mm_add_epi32(concTotal, conc);
      discTotal = _mm_add_epi32(discTotal, disc);
    } else {
      sse2ExactRow<false>(s, i, exact);
    }
  }
  alignas(16) int32_t c[4], d[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(c), concTotal);
  _mm_store_si128(reinterpret_cast<__m128i*>(d), discTotal);
  return sse2Finish(exact, sum32(c, 4), sum32(d, 4));
}

// ---- AVX2: 4 double / 8 float lanes --------------------------------------

// FMA comes with every AVX2 processor; the dispatcher checks both.
#define TREEAGREE_AVX2 __attribute__((target("avx2,fma")))

struct Avx2Exact {
  __m256i conc, disc;
  __m256d maxAbs;
};

template <bool kTest>
TREEAGREE_AVX2 inline void avx2ExactStep(Avx2Exact& acc, __m256d dT, __m256d dM) {
  const __m256d P = _mm256_mul_pd(dT, dM);
  acc.disc = _mm256_sub_epi64(
      acc.disc, _mm256_castpd_si256(_mm256_cmp_pd(P, _mm256_set1_pd(kLowerThreshold), _CMP_LT_OQ)));
  acc.conc = _mm256_sub_epi64(
      acc.conc, _mm256_castpd_si256(_mm256_cmp_pd(P, _mm256_set1_pd(kUpperEdge), _CMP_GE_OQ)));
  if (kTest) {
    const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    acc.maxAbs = _mm256_max_pd(acc.maxAbs, _mm256_and_pd(P, absMask));
  }
}

template <bool kTest>
TREEAGREE_AVX2 void avx2ExactRow(const Series& s, int32_t i, Avx2Exact& acc) {
  const __m256d ti = _mm256_set1_pd(s.tree[i]);
  const __m256d mi = _mm256_set1_pd(s.matrix[i]);
  int32_t j = 1;
  for (; j + 3 < i; j += 4) {
    avx2ExactStep<kTest>(acc, _mm256_sub_pd(ti, _mm256_cvtps_pd(_mm_load_ps(s.tree + j))),
                         _mm256_sub_pd(mi, _mm256_cvtps_pd(_mm_load_ps(s.matrix + j))));
  }
  if (j < i) {
    const __m256d keep = _mm256_castsi256_pd(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kKeep64 + 8 - (i - j))));
    avx2ExactStep<kTest>(
        acc, _mm256_and_pd(keep, _mm256_sub_pd(ti, _mm256_cvtps_pd(_mm_load_ps(s.tree + j)))),
        _mm256_and_pd(keep, _mm256_sub_pd(mi, _mm256_cvtps_pd(_mm_load_ps(s.matrix + j)))));
  }
}

TREEAGREE_AVX2 Counts avx2Finish(const Avx2Exact& acc, int64_t screenedConc, int64_t screenedDisc) {
  alignas(32) int64_t c[4], d[4];
  alignas(32) double a[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(c), acc.conc);
  _mm256_store_si256(reinterpret_cast<__m256i*>(d), acc.disc);
  _mm256_store_pd(a, acc.maxAbs);
  bool overflow = false;
  for (double v : a) overflow |= v >= kOverflowEdge;
  return {sum64(c, 4) + screenedConc, sum64(d, 4) + screenedDisc, overflow};
}

// One screening step on 8 lanes, as the recheck of a flagged row uses it.
// With y = fma(Q, Q, -L2), a lane of a chunk that is not flagged has y < 0
// (tied) or y > Y (|Q| > H: classed, and then concordant exactly when
// Q > 0, that is when Q > H). So the step counts y > Y (the pairs of pairs
// that are not tied) and Q > H (the concordant ones), the discordant count
// being their difference, and keeps the unsigned minimum of y's bits for
// the flag. Both comparisons are on the bits as signed integers: no lane
// is NaN, positive floats order as their bits and negative ones have
// negative bits, so x > c for a positive float c is the same as
// bits(x) > bits(c); every vector pipe runs integer comparisons, where
// float comparisons share the two addition pipes with the subtractions.
// The counters count down (adding the all-ones masks) and use GCC's vector
// types: with the intrinsics GCC 12 copied every counter once a step.
using Avx2Lanes = int32_t __attribute__((vector_size(32)));
using Avx2Unsigned = uint32_t __attribute__((vector_size(32)));

#define TREEAGREE_AVX2_SCREEN(dT, dM, npr, conc, square)                                  \
  do {                                                                                    \
    const __m256 Q_ = _mm256_mul_ps(dT, dM);                                              \
    const Avx2Lanes y_ = reinterpret_cast<Avx2Lanes>(_mm256_fmadd_ps(Q_, Q_, minusLow2)); \
    npr += y_ > spanBits;                                                                 \
    conc += reinterpret_cast<Avx2Lanes>(Q_) > highBits;                                   \
    square = reinterpret_cast<Avx2Unsigned>(y_) < square ? reinterpret_cast<Avx2Unsigned>(y_) \
                                                         : square;                        \
  } while (false)

#define TREEAGREE_AVX2_SCREEN_CONSTANTS                                           \
  const Avx2Lanes highBits = Avx2Lanes{} + std::bit_cast<int32_t>(kScreenHigh);   \
  const Avx2Lanes spanBits = Avx2Lanes{} + std::bit_cast<int32_t>(kScreenSquareSpan); \
  const __m256 minusLow2 = _mm256_set1_ps(-kScreenLowSquare)

// Two chunks a step in the screening pass, with the counters in 16-bit
// words. packs_epi32 saturates the bits of y and Q of both chunks to 16
// bits, which keeps exactly the information a settled lane needs: y's
// saturates to +32767 when y > Y (classed) and to -32768 when y < 0 (tied),
// Q's to +32767 when Q > H and to -32768 when Q < -H (a classed lane has
// |Q| > H, so its bits are beyond 16 bits either way). The signed minimum
// of the two words is +32767 exactly for a concordant lane. Each word of a
// counter adds one of these values a step; with c of the P values it adds
// being +32767 it holds, modulo 2^16,
//   32767 c - 32768 (P - c) = -c - 32768 P + 65536 c,
// so a counter that starts at 32768 P ends at -c: a 16-bit count, negated,
// exact while P < 32768 (a row has at most 310 steps). A pair of chunks
// costs 15 vector operations instead of 18 with 32-bit counters (two
// comparisons and two additions a chunk). The flag keeps the 32-bit
// minimum of y's bits. The words are signed for the minimum and the
// counters unsigned, whose additions wrap by definition.
using Avx2Words = int16_t __attribute__((vector_size(32)));
using Avx2Counts = uint16_t __attribute__((vector_size(32)));

#define TREEAGREE_AVX2_SCREEN_PAIR(dTa, dMa, dTb, dMb, npr, conc, square)                     \
  do {                                                                                        \
    const __m256 Qa_ = _mm256_mul_ps(dTa, dMa);                                               \
    const __m256 Qb_ = _mm256_mul_ps(dTb, dMb);                                               \
    const __m256i ya_ = _mm256_castps_si256(_mm256_fmadd_ps(Qa_, Qa_, minusLow2));            \
    const __m256i yb_ = _mm256_castps_si256(_mm256_fmadd_ps(Qb_, Qb_, minusLow2));            \
    square = _mm256_min_epu32(square, _mm256_min_epu32(ya_, yb_));                            \
    const Avx2Words py_ = reinterpret_cast<Avx2Words>(_mm256_packs_epi32(ya_, yb_));          \
    const Avx2Words pq_ = reinterpret_cast<Avx2Words>(                                        \
        _mm256_packs_epi32(_mm256_castps_si256(Qa_), _mm256_castps_si256(Qb_)));              \
    npr += reinterpret_cast<Avx2Counts>(py_);                                                 \
    conc += reinterpret_cast<Avx2Counts>(py_ < pq_ ? py_ : pq_);                              \
  } while (false)

// Screens row i. Returns false when the row is flagged; otherwise adds the
// row's counts, negated, to `nprTotal` and `concTotal`. A function of its
// own so that the loop has all 16 registers: inlined into the kernel, GCC
// spilled a counter and the loop ran 50% slower.
TREEAGREE_AVX2 __attribute__((noinline)) bool avx2ScreenRow(const Series& s, int32_t i,
                                                            Avx2Lanes& nprTotal,
                                                            Avx2Lanes& concTotal) {
  const __m256 minusLow2 = _mm256_set1_ps(-kScreenLowSquare);
  const __m256 ti = _mm256_set1_ps(s.tree[i]);
  const __m256 mi = _mm256_set1_ps(s.matrix[i]);
  // 32768 P modulo 2^16, for the P = ceil((i - 1) / 16) steps of the row.
  const uint16_t start = ((i + 14) / 16) % 2 == 1 ? 0x8000 : 0;
  Avx2Counts npr0 = Avx2Counts{} + start, conc0 = npr0, npr1 = {}, conc1 = {};
  __m256i square0 = _mm256_set1_epi32(-1), square1 = square0;
  int32_t j = 1;
  // Two steps a turn into two sets of counters, so that neither waits on
  // the other's updates; the two sets are summed at the end, so the start
  // value of the first covers the steps of both.
  for (; j + 31 < i; j += 32) {
    TREEAGREE_AVX2_SCREEN_PAIR(_mm256_sub_ps(ti, _mm256_load_ps(s.tree + j)),
                               _mm256_sub_ps(mi, _mm256_load_ps(s.matrix + j)),
                               _mm256_sub_ps(ti, _mm256_load_ps(s.tree + j + 8)),
                               _mm256_sub_ps(mi, _mm256_load_ps(s.matrix + j + 8)), npr0, conc0,
                               square0);
    TREEAGREE_AVX2_SCREEN_PAIR(_mm256_sub_ps(ti, _mm256_load_ps(s.tree + j + 16)),
                               _mm256_sub_ps(mi, _mm256_load_ps(s.matrix + j + 16)),
                               _mm256_sub_ps(ti, _mm256_load_ps(s.tree + j + 24)),
                               _mm256_sub_ps(mi, _mm256_load_ps(s.matrix + j + 24)), npr1, conc1,
                               square1);
  }
  if (j + 15 < i) {
    TREEAGREE_AVX2_SCREEN_PAIR(_mm256_sub_ps(ti, _mm256_load_ps(s.tree + j)),
                               _mm256_sub_ps(mi, _mm256_load_ps(s.matrix + j)),
                               _mm256_sub_ps(ti, _mm256_load_ps(s.tree + j + 8)),
                               _mm256_sub_ps(mi, _mm256_load_ps(s.matrix + j + 8)), npr0, conc0,
                               square0);
    j += 16;
  }
  if (j < i) {
    // The last step: lanes from i on get Q = 0, so y = -L2 (tied, never a
    // flag); the second chunk may lie wholly past the row's end (it is
    // read from the padding).
    const int32_t left = i - j;
    const __m256 keepA = _mm256_castsi256_ps(_mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(kKeep32 + 16 - std::min(left, 8))));
    const __m256 keepB = _mm256_castsi256_ps(_mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(kKeep32 + 16 - std::max(left - 8, 0))));
    TREEAGREE_AVX2_SCREEN_PAIR(
        _mm256_and_ps(keepA, _mm256_sub_ps(ti, _mm256_load_ps(s.tree + j))),
        _mm256_and_ps(keepA, _mm256_sub_ps(mi, _mm256_load_ps(s.matrix + j))),
        _mm256_and_ps(keepB, _mm256_sub_ps(ti, _mm256_load_ps(s.tree + j + 8))),
        _mm256_and_ps(keepB, _mm256_sub_ps(mi, _mm256_load_ps(s.matrix + j + 8))), npr1, conc1,
        square1);
  }
  // Flagged when some lane's minimum is at most Y.
  const __m256i least = _mm256_min_epu32(square0, square1);
  const __m256i span = _mm256_set1_epi32(std::bit_cast<int32_t>(kScreenSquareSpan));
  const __m256i flagged = _mm256_cmpeq_epi32(_mm256_min_epu32(least, span), least);
  if (!_mm256_testz_si256(flagged, flagged)) return false;
  // Words hold -c (mod 2^16), read as signed words from -310 to 0; madd
  // sums them pairwise into 32 bits.
  const __m256i ones = _mm256_set1_epi16(1);
  nprTotal += reinterpret_cast<Avx2Lanes>(
      _mm256_madd_epi16(reinterpret_cast<__m256i>(npr0 + npr1), ones));
  concTotal += reinterpret_cast<Avx2Lanes>(
      _mm256_madd_epi16(reinterpret_cast<__m256i>(conc0 + conc1), ones));
  return true;
}

// A flagged row again, 8 lanes at a time: a chunk whose lanes all lie
// outside the flag is counted from Q as in the screening, a flagged chunk
// exactly in double precision. Only the few flagged chunks pay for the
// exact pass: on the 100-language examples about 4% of the rows are
// flagged (products of two differences of 0.01 are everywhere), and with
// whole rows redone exactly they cost 8% of the time.
TREEAGREE_AVX2 __attribute__((noinline)) void avx2RecheckRow(const Series& s, int32_t i,
                                                             Avx2Lanes& nprTotal,
                                                             Avx2Lanes& concTotal,
                                                             Avx2Exact& exact) {
  TREEAGREE_AVX2_SCREEN_CONSTANTS;
  const Avx2Unsigned span = Avx2Unsigned{} + std::bit_cast<uint32_t>(kScreenSquareSpan);
  const __m256 ti = _mm256_set1_ps(s.tree[i]);
  const __m256 mi = _mm256_set1_ps(s.matrix[i]);
  const __m256d tiWide = _mm256_set1_pd(s.tree[i]);
  const __m256d miWide = _mm256_set1_pd(s.matrix[i]);
  Avx2Lanes nprRow = {}, concRow = {};
  for (int32_t j = 1; j < i; j += 8) {
    // The last chunk's lanes from i on get zero differences: tied in both
    // passes, never flagged (y = -L2).
    const __m256 keep = _mm256_castsi256_ps(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kKeep32 + 16 - std::min(i - j, 8))));
    const __m256 dT = _mm256_and_ps(keep, _mm256_sub_ps(ti, _mm256_load_ps(s.tree + j)));
    const __m256 dM = _mm256_and_ps(keep, _mm256_sub_ps(mi, _mm256_load_ps(s.matrix + j)));
    Avx2Lanes npr = {}, conc = {};
    Avx2Unsigned square = ~Avx2Unsigned{};
    TREEAGREE_AVX2_SCREEN(dT, dM, npr, conc, square);
    const __m256i flagged = reinterpret_cast<__m256i>(square <= span);
    if (_mm256_testz_si256(flagged, flagged)) {
      nprRow += npr;
      concRow += conc;
      continue;
    }
    for (int32_t half = 0; half < 8; half += 4) {
      const __m256d keepWide = _mm256_castsi256_pd(_mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(kKeep64 + 8 - std::clamp(i - j - half, 0, 4))));
      avx2ExactStep<false>(
          exact,
          _mm256_and_pd(keepWide,
                        _mm256_sub_pd(tiWide, _mm256_cvtps_pd(_mm_load_ps(s.tree + j + half)))),
          _mm256_and_pd(keepWide,
                        _mm256_sub_pd(miWide, _mm256_cvtps_pd(_mm_load_ps(s.matrix + j + half)))));
    }
  }
  nprTotal += nprRow;
  concTotal += concRow;
}

TREEAGREE_AVX2 Counts avx2Run(const Series& s, Mode mode) {
  mode = effectiveMode(mode);
  Avx2Exact exact{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_pd()};
  if (mode == Mode::kExactWithOverflowTest) {
    for (int32_t i = 2; i <= s.n; ++i) avx2ExactRow<true>(s, i, exact);
    return avx2Finish(exact, 0, 0);
  }
  if (mode == Mode::kExact) {
    for (int32_t i = 2; i <= s.n; ++i) avx2ExactRow<false>(s, i, exact);
    return avx2Finish(exact, 0, 0);
  }
  // Negated counts of the settled rows (see TREEAGREE_AVX2_SCREEN). A lane
  // counts at most 4950 * 4949 / 2 / 8 < 2^31 pairs of pairs, so 32 bits do.
  Avx2Lanes nprTotal = {}, concTotal = {};
  for (int32_t i = 2; i <= s.n; ++i) {
    if (!avx2ScreenRow(s, i, nprTotal, concTotal)) {
      avx2RecheckRow(s, i, nprTotal, concTotal, exact);
    }
  }
  int64_t npr = 0, conc = 0;
  for (int lane = 0; lane < 8; ++lane) {
    npr -= nprTotal[lane];
    conc -= concTotal[lane];
  }
  return avx2Finish(exact, conc, npr - conc);
}

// ---- AVX-512F: 8 double / 16 float lanes ---------------------------------

#define TREEAGREE_AVX512 __attribute__((target("avx512f")))

struct Avx512Exact {
  __m512i conc, disc;
  __m512d maxAbs;
};

// `keep` selects the lanes that hold pairs; the others count nowhere.
template <bool kTest>
TREEAGREE_AVX512 inline void avx512ExactStep(Avx512Exact& acc, __mmask8 keep, __m512d dT,
                                             __m512d dM) {
  const __m512i one = _mm512_set1_epi64(1);
  const __m512d P = _mm512_mul_pd(dT, dM);
  const __mmask8 isDisc =
      _mm512_mask_cmp_pd_mask(keep, P, _mm512_set1_pd(kLowerThreshold), _CMP_LT_OQ);
  const __mmask8 isConc = _mm512_mask_cmp_pd_mask(keep, P, _mm512_set1_pd(kUpperEdge), _CMP_GE_OQ);
  acc.disc = _mm512_mask_add_epi64(acc.disc, isDisc, acc.disc, one);
  acc.conc = _mm512_mask_add_epi64(acc.conc, isConc, acc.conc, one);
  if (kTest) acc.maxAbs = _mm512_mask_max_pd(acc.maxAbs, keep, acc.maxAbs, _mm512_abs_pd(P));
}

template <bool kTest>
TREEAGREE_AVX512 void avx512ExactRow(const Series& s, int32_t i, Avx512Exact& acc) {
  const __m512d ti = _mm512_set1_pd(s.tree[i]);
  const __m512d mi = _mm512_set1_pd(s.matrix[i]);
  int32_t j = 1;
  for (; j + 7 < i; j += 8) {
    avx512ExactStep<kTest>(
        acc, 0xFF, _mm512_sub_pd(ti, _mm512_maskz_cvtps_pd(0xFF, _mm256_load_ps(s.tree + j))),
        _mm512_sub_pd(mi, _mm512_maskz_cvtps_pd(0xFF, _mm256_load_ps(s.matrix + j))));
  }
  if (j < i) {
    const auto keep = static_cast<__mmask8>((1u << (i - j)) - 1);
    avx512ExactStep<kTest>(
        acc, keep, _mm512_sub_pd(ti, _mm512_maskz_cvtps_pd(0xFF, _mm256_load_ps(s.tree + j))),
        _mm512_sub_pd(mi, _mm512_maskz_cvtps_pd(0xFF, _mm256_load_ps(s.matrix + j))));
  }
}

TREEAGREE_AVX512 Counts avx512Finish(const Avx512Exact& acc, int64_t screenedConc,
                                     int64_t screenedDisc) {
  // Summed through memory: GCC 12's own reductions and unmasked max warn
  // about the undefined vectors inside them.
  alignas(64) int64_t c[8], d[8];
  _mm512_store_si512(c, acc.conc);
  _mm512_store_si512(d, acc.disc);
  const bool overflow =
      _mm512_cmp_pd_mask(acc.maxAbs, _mm512_set1_pd(kOverflowEdge), _CMP_GE_OQ) != 0;
  return {sum64(c, 8) + screenedConc, sum64(d, 8) + screenedDisc, overflow};
}

struct Avx512Screen {
  __m512i conc, disc, square;
};

// The AVX2 step on 16 lanes; `keep` drops the lanes past the row's end from
// the counts and the minimum.
TREEAGREE_AVX512 inline void avx512ScreenStep(Avx512Screen& acc, __mmask16 keep, __m512 dT,
                                              __m512 dM) {
  const __m512i one = _mm512_set1_epi32(1);
  const __m512 Q = _mm512_mul_ps(dT, dM);
  const __mmask16 conc = _mm512_mask_cmp_ps_mask(keep, Q, _mm512_set1_ps(kScreenHigh), _CMP_GT_OQ);
  const __mmask16 disc = _mm512_mask_cmp_ps_mask(keep, Q, _mm512_set1_ps(-kScreenHigh), _CMP_LT_OQ);
  acc.conc = _mm512_mask_add_epi32(acc.conc, conc, acc.conc, one);
  acc.disc = _mm512_mask_add_epi32(acc.disc, disc, acc.disc, one);
  const __m512 y = _mm512_fmadd_ps(Q, Q, _mm512_set1_ps(-kScreenLowSquare));
  acc.square = _mm512_mask_min_epu32(acc.square, keep, acc.square, _mm512_castps_si512(y));
}

TREEAGREE_AVX512 Counts avx512Run(const Series& s, Mode mode) {
  mode = effectiveMode(mode);
  Avx512Exact exact{_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_pd()};
  if (mode == Mode::kExactWithOverflowTest) {
    for (int32_t i = 2; i <= s.n; ++i) avx512ExactRow<true>(s, i, exact);
    return avx512Finish(exact, 0, 0);
  }
  if (mode == Mode::kExact) {
    for (int32_t i = 2; i <= s.n; ++i) avx512ExactRow<false>(s, i, exact);
    return avx512Finish(exact, 0, 0);
  }
  const __m512i span = _mm512_set1_epi32(std::bit_cast<int32_t>(kScreenSquareSpan));
  __m512i concTotal = _mm512_setzero_si512(), discTotal = _mm512_setzero_si512();
  for (int32_t i = 2; i <= s.n; ++i) {
    const __m512 ti = _mm512_set1_ps(s.tree[i]);
    const __m512 mi = _mm512_set1_ps(s.matrix[i]);
    Avx512Screen row{_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_set1_epi32(-1)};
    int32_t j = 1;
    for (; j + 15 < i; j += 16) {
      avx512ScreenStep(row, 0xFFFF, _mm512_sub_ps(ti, _mm512_load_ps(s.tree + j)),
                       _mm512_sub_ps(mi, _mm512_load_ps(s.matrix + j)));
    }
    if (j < i) {
      const auto keep = static_cast<__mmask16>((1u << (i - j)) - 1);
      avx512ScreenStep(row, keep, _mm512_sub_ps(ti, _mm512_load_ps(s.tree + j)),
                       _mm512_sub_ps(mi, _mm512_load_ps(s.matrix + j)));
    }
    if (_mm512_cmple_epu32_mask(row.square, span) == 0) {
      concTotal = _mm512_add_epi32(concTotal, row.conc);
      discTotal = _mm512_add_epi32(discTotal, row.disc);
    } else {
      avx512ExactRow<false>(s, i, exact);
    }
  }
  alignas(64) int32_t c[16], d[16];
  _mm512_store_si512(c, concTotal);
  _mm512_store_si512(d, discTotal);
  return avx512Finish(exact, sum32(c, 16), sum32(d, 16));
}

}  // namespace

Counts sse2Kernel(const Series& series, Mode mode) { return sse2Run(series, mode); }

TREEAGREE_AVX2 Counts avx2Kernel(const Series& series, Mode mode) { return avx2Run(series, mode); }

TREEAGREE_AVX512 Counts avx512Kernel(const Series& series, Mode mode) {
  return avx512Run(series, mode);
}

}  // namespace treeagree::agreement

#endif  // defined(__x86_64__)
