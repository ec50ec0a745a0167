// Internals shared by the agreement kernels: the thresholds in the forms the
// fast kernels test them, the proofs that those tests are the defined ones,
// and the kernel entry points.
#ifndef TREEAGREE_STATS_AGREEMENT_KERNELS_H_
#define TREEAGREE_STATS_AGREEMENT_KERNELS_H_

#include <bit>
#include <cstdint>

#include "agreement/agreement.h"
#include "tree/pair_series.h"

namespace treeagree::agreement {

// The tie threshold t: the single-precision number nearest 0.0001.
inline constexpr float kTieThreshold = std::bit_cast<float>(0x38D1B717u);
// A product below -t, compared in double precision, is discordant.
inline constexpr double kLowerThreshold = -static_cast<double>(kTieThreshold);

// A product P is concordant when float(P) > t. The kernels test
// P >= kUpperEdge in double precision instead, which is the same test:
//
// Let u = 0x38D1B718, the single-precision number next above t, and
// m = (t + u) / 2, exact in double precision (t and u share their exponent,
// so t + u needs 25 significant bits; halving is exact). Rounding to nearest
// is monotone, and the reals that round to t are at most m:
//   - P < m: P is nearer t than u (or below t), so float(P) <= t.
//   - P = m: a tie between t and u; ties go to the even significand, and
//     t's significand (0x51B717) is odd, so float(P) = u > t.
//   - P > m: float(P) >= u > t.
// Hence float(P) > t exactly when P >= m, for every double P, infinities
// included (a NaN fails both tests). The tests pin m, its neighbours and
// the neighbours of -t.
inline constexpr float kTieThresholdUp = std::bit_cast<float>(0x38D1B718u);
inline constexpr double kUpperEdge =
    (static_cast<double>(kTieThreshold) + static_cast<double>(kTieThresholdUp)) / 2;

// float(P) overflows exactly when |P| >= 2^128 - 2^103: the largest float is
// 2^128 - 2^104 with an all-ones (odd) significand, so the midpoint between
// it and 2^128 rounds up, out of range.
inline constexpr double kOverflowEdge = 0x1.ffffffp+127;

// Screening in single precision. The vector kernels first class every pair
// of pairs from Q = fl32(fl32(tI - tJ) * fl32(mI - mJ)), twice as many
// lanes a vector as in double precision, and redo in double precision only
// the rows where Q cannot decide. With X = (tI - tJ)(mI - mJ) exactly and
// rounding to nearest without overflow:
//   Q = X (1+e1)(1+e2)(1+e3) + h,  |ei| <= 2^-24, |h| <= 2^-150
//     (a difference of floats that is subnormal is exact; only the product
//     can underflow, by at most half the subnormal spacing), and
//   P = X (1+f1)(1+f2)(1+f3),      |fi| <= 2^-53
//     (differences of floats are never subnormal in double precision, so
//     neither underflows). Q, P and X share their sign when Q is not zero.
// Near t (ulp 2^-37) the two error factors move |P| away from |Q| by less
// than 3 ulps (3 * 2^-24 * 1.0e-4 < 2.5 * 2^-37). So with
//   H = u + 16 ulps = 0x38D1B728 and L = t - 16 ulps = 0x38D1B707:
//   Q >  H  implies  P >= m   (concordant);
//   Q < -H  implies  P < -t   (discordant);
//   |Q| <= L  implies  -t < P < m   (tied).
// Only |Q| in (L, H] leaves the class open. A kernel counts Q > H and
// Q < -H, and flags the row when some lane may lie in (L, H]; a flagged row
// is redone exactly. (The AVX2 kernel counts the same classes another way:
// in a row without a flag every lane has y < 0 or y > Y, below, and y > Y
// with Q > 0 is Q > H, with Q < 0 is Q < -H; see agreement_x86.cc.)
// Two flags are used, both supersets of (L, H]:
//   - the bit window: |Q|'s bits with the low 6 cleared equal 0x38D1B700,
//     that is |Q| in [0x38D1B700, 0x38D1B73F] (SSE2);
//   - the square: y = fma(Q, Q, -L2) with 0 <= y <= Y, y's bits compared as
//     unsigned integers so that a negative y never counts (AVX2, AVX-512;
//     two operations a vector instead of three). y < 0 means Q^2 < L2 <= L^2
//     (tied); y > Y means Q^2 > L2 + Y >= H^2 (a class), since rounding is
//     monotone and the fused operation rounds once.
// The kernels screen only when every entry is finite, both ranges of the
// series are at most 2^31 (so |Q| < 2^63 and no single-precision operation
// overflows, Q^2 included, nor raises the overflow flag), and the
// floating-point control word holds its defaults (round to nearest, no
// flush to zero, denormals not treated as zero).
inline constexpr float kScreenHigh = std::bit_cast<float>(0x38D1B728u);
inline constexpr float kScreenLow = std::bit_cast<float>(0x38D1B707u);
inline constexpr uint32_t kScreenWindowMask = 0x7FFFFFC0u;
inline constexpr uint32_t kScreenWindow = 0x38D1B700u;
inline constexpr float kScreenLowSquare = std::bit_cast<float>(0x322BCC5Cu);   // L2
inline constexpr float kScreenSquareSpan = std::bit_cast<float>(0x295968D9u);  // Y
inline constexpr double kScreenRange = 0x1p31;

// The window holds (L, H]; L2 <= L^2 and L2 + Y >= H^2. All of these are
// exact in double precision (products of two floats, a sum of two floats
// 18 binades apart).
static_assert((std::bit_cast<uint32_t>(kScreenLow) & kScreenWindowMask) == kScreenWindow);
static_assert((std::bit_cast<uint32_t>(kScreenHigh) & kScreenWindowMask) == kScreenWindow);
static_assert(static_cast<double>(kScreenLowSquare) <=
              static_cast<double>(kScreenLow) * static_cast<double>(kScreenLow));
static_assert(static_cast<double>(kScreenLowSquare) + static_cast<double>(kScreenSquareSpan) >=
              static_cast<double>(kScreenHigh) * static_cast<double>(kScreenHigh));

// What a kernel counts over pairs (I, J), 1 <= J < I <= n.
struct Counts {
  int64_t concordant;
  int64_t discordant;
  bool overflow;  // some |P| >= kOverflowEdge (tested in kExactWithOverflowTest only)
};

// The series as the kernels read them: entry k at index k, 1-based; entry 1
// starts a 64-byte line, and the kPadding entries after n are readable.
// Their values do not matter: every kernel masks the lanes of a row that
// lie past its end.
inline constexpr int kPadding = 16;
struct Series {
  const float* tree;
  const float* matrix;
  int32_t n;
};

enum class Mode {
  kScreen,                 // the screening above may be used; no product overflows
  kExact,                  // double precision throughout; no product overflows
  kExactWithOverflowTest,  // double precision, and every |P| is tested
};

// Which mode the entries allow (see the conditions above). The kernels
// themselves still fall back to kExact when the control word is not the
// default.
Mode chooseMode(const Series& series);

using KernelFunction = Counts (*)(const Series& series, Mode mode);

// The kernel behind an AgreementKernel; nullptr for one this build lacks.
KernelFunction kernelFunction(AgreementKernel kernel);

// GAMMA and TAU from the counts NPR and NER of a series of NPAIR entries.
AgreementResult resultFromCounts(int32_t NPAIR, int32_t NPR, int32_t NER);

// A copy of a PairSeries in the form the kernels read, entry 1 on a 64-byte
// boundary and zero padding after n, for a series they cannot read in
// place (one that fills its arrays). 80 KB, on the caller's stack.
class SeriesCopy {
 public:
  explicit SeriesCopy(const PairSeries& pairs);
  Series series() const { return {tree_ + 15, matrix_ + 15, n_}; }

 private:
  alignas(64) float tree_[kMaxPairs + 16 + kPadding];
  alignas(64) float matrix_[kMaxPairs + 16 + kPadding];
  int32_t n_;
};

// Scalar: double precision always; kScreen runs as kExact.
Counts scalarKernel(const Series& series, Mode mode);
#if defined(__x86_64__)
Counts sse2Kernel(const Series& series, Mode mode);
Counts avx2Kernel(const Series& series, Mode mode);
Counts avx512Kernel(const Series& series, Mode mode);
#endif

// The window widths of the counts from sorts (the counting engine and the
// sorted count beside the reference): the floats
// nearest 0.0099 and 0.0101011, whose product reaches kUpperEdge. Floats,
// so that differences of entries can equal them exactly (the tests pin the
// windows' ends so).
inline constexpr double kWindowNarrow = 0x1.446738p-7;
inline constexpr double kWindowWide = 0x1.4afe2cp-7;
static_assert(kWindowNarrow * kWindowWide >= kUpperEdge);

}  // namespace treeagree::agreement

#endif  // TREEAGREE_STATS_AGREEMENT_KERNELS_H_
