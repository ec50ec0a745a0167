#include "agreement/agreement.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "records/run_time_error.h"
#include "agreement/agreement_kernels.h"

namespace treeagree {
namespace {

using agreement::Counts;
using agreement::KernelFunction;
using agreement::kLowerThreshold;
using agreement::kOverflowEdge;
using agreement::Mode;

// The run counts by enumerating every pair of pairs, widest vectors first.
constexpr AgreementKernel kPriority[] = {
#if defined(__x86_64__)
    AgreementKernel::kAvx512,
    AgreementKernel::kAvx2,
    AgreementKernel::kSse2,
#endif
    AgreementKernel::kScalar,
};

struct KernelList {
  AgreementKernel kernels[std::size(kPriority)];
  std::size_t count = 0;
};

bool machineRuns(AgreementKernel kernel) {
  switch (kernel) {
    case AgreementKernel::kScalar:
      return true;
#if defined(__x86_64__)
    case AgreementKernel::kSse2:
      return true;  // part of x86-64 itself
    case AgreementKernel::kAvx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    case AgreementKernel::kAvx512:
      return __builtin_cpu_supports("avx512f");
#else
    case AgreementKernel::kSse2:
    case AgreementKernel::kAvx2:
    case AgreementKernel::kAvx512:
      return false;
#endif
  }
  return false;
}

const KernelList& kernelList() {
  static const KernelList list = [] {
    KernelList l;
    for (AgreementKernel k : kPriority) {
      if (machineRuns(k)) l.kernels[l.count++] = k;
    }
    return l;
  }();
  return list;
}

AgreementKernel& activeKernel() {
  static AgreementKernel kernel = kernelList().kernels[0];
  return kernel;
}

// The counts from the padded copy, for a series that fills its arrays so
// far that the entries after it are not there to be read. A function of
// its own, so that a run does not reserve the copy's 80 KB of stack.
__attribute__((noinline)) Counts countCopy(KernelFunction function, const PairSeries& pairs) {
  const agreement::SeriesCopy copy(pairs);
  const agreement::Series series = copy.series();
  return function(series, agreement::chooseMode(series));
}

AgreementResult runKernel(KernelFunction function, const PairSeries& pairs) {
  const int32_t NPAIR = pairs.NPAIR;
  if (NPAIR < 2) return agreement::resultFromCounts(NPAIR, 0, 0);
  // The kernels read the series in place where entry 1 starts a 64-byte
  // line and the kPadding entries after the series lie inside the arrays,
  // as in every run (at most 4950 of 10000 entries). A copy touches 40 KB
  // of fresh stack on the way: ten page faults, each about 3.5 us on a
  // virtual machine.
  const auto lineStart = [](const float* entry) {
    return reinterpret_cast<uintptr_t>(entry) % 64 == 0;
  };
  Counts counts;
  if (NPAIR + agreement::kPadding <= kMaxPairs && lineStart(pairs.treeDist + 1) &&
      lineStart(pairs.matrixDist + 1)) {
    const agreement::Series series{pairs.treeDist, pairs.matrixDist, NPAIR};
    counts = function(series, agreement::chooseMode(series));
  } else {
    counts = countCopy(function, pairs);
  }
  if (counts.overflow) failMath(codes::kMathOverflow);
  const auto NPR = static_cast<int32_t>(counts.concordant + counts.discordant);
  const auto NER = static_cast<int32_t>(counts.discordant);
  return agreement::resultFromCounts(NPAIR, NPR, NER);
}

}  // namespace

namespace agreement {

// Single-precision quotients of integers that are all below 2^24
// (NPAIR <= 4950), so each conversion is exact.
AgreementResult resultFromCounts(int32_t NPAIR, int32_t NPR, int32_t NER) {
  AgreementResult result{NPR, NER, 0.0f, 0.0f};
  if (NPR > 0) {
    const float A = static_cast<float>(NPR - 2 * NER);
    result.GAMMA = A / static_cast<float>(NPR);
    const int32_t D = (NPAIR - 1) * NPAIR / 2;
    result.TAU = A / static_cast<float>(D);
  }
  return result;
}

KernelFunction kernelFunction(AgreementKernel kernel) {
  switch (kernel) {
    case AgreementKernel::kScalar:
      return &scalarKernel;
#if defined(__x86_64__)
    case AgreementKernel::kSse2:
      return &sse2Kernel;
    case AgreementKernel::kAvx2:
      return &avx2Kernel;
    case AgreementKernel::kAvx512:
      return &avx512Kernel;
#else
    case AgreementKernel::kSse2:
    case AgreementKernel::kAvx2:
    case AgreementKernel::kAvx512:
      return nullptr;
#endif
  }
  return nullptr;
}

// Entry 1 at offset 16 puts it on a 64-byte boundary.
SeriesCopy::SeriesCopy(const PairSeries& pairs) : n_(pairs.NPAIR) {
  std::fill(tree_, tree_ + 16, 0.0f);
  std::fill(matrix_, matrix_ + 16, 0.0f);
  std::copy(pairs.treeDist + 1, pairs.treeDist + n_ + 1, tree_ + 16);
  std::copy(pairs.matrixDist + 1, pairs.matrixDist + n_ + 1, matrix_ + 16);
  std::fill(tree_ + 16 + n_, tree_ + 16 + n_ + kPadding, 0.0f);
  std::fill(matrix_ + 16 + n_, matrix_ + 16 + n_ + kPadding, 0.0f);
}

// Rounding is monotone, so every |fl(tI - tJ)| is at most fl(max - min) of
// its series, and every |P| at most the rounded product of the two ranges.
// For real data that bound is far below the overflow edge and the kernels
// drop the per-product test. fmin and fmax pass over NaN entries, which is
// right for that test: a product with a NaN is NaN and never overflows.
// Infinite entries make the bound infinite or NaN, and either keeps the test.
//
// The minima and maxima come from one pass over integer keys, which orders
// as the floats do (so the bounds are those fmin and fmax give) and which
// the compiler vectorises; only when the pass finds a NaN is it redone with
// the NaN-skipping fmin and fmax, whose keys would order a NaN as a number.
namespace {
inline uint32_t orderedBits(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  return bits ^ ((0u - (bits >> 31)) | 0x80000000u);
}
inline float fromOrderedBits(uint32_t key) {
  return std::bit_cast<float>(key ^ (((key >> 31) - 1u) | 0x80000000u));
}
}  // namespace

Mode chooseMode(const Series& series) {
  const float* tree = series.tree;
  const float* matrix = series.matrix;
  uint32_t tLow = orderedBits(tree[1]), tHigh = tLow;
  uint32_t mLow = orderedBits(matrix[1]), mHigh = mLow;
  uint32_t largest = 0;
  for (int32_t k = 1; k <= series.n; ++k) {
    const uint32_t t = orderedBits(tree[k]);
    const uint32_t m = orderedBits(matrix[k]);
    tLow = std::min(tLow, t);
    tHigh = std::max(tHigh, t);
    mLow = std::min(mLow, m);
    mHigh = std::max(mHigh, m);
    largest = std::max(largest, std::bit_cast<uint32_t>(tree[k]) & 0x7FFFFFFFu);
    largest = std::max(largest, std::bit_cast<uint32_t>(matrix[k]) & 0x7FFFFFFFu);
  }
  double tMin = fromOrderedBits(tLow), tMax = fromOrderedBits(tHigh);
  double mMin = fromOrderedBits(mLow), mMax = fromOrderedBits(mHigh);
  const bool nan = largest > 0x7F800000u;
  if (nan) {
    tMin = tMax = tree[1];
    mMin = mMax = matrix[1];
    for (int32_t k = 1; k <= series.n; ++k) {
      tMin = std::fmin(tMin, tree[k]);
      tMax = std::fmax(tMax, tree[k]);
      mMin = std::fmin(mMin, matrix[k]);
      mMax = std::fmax(mMax, matrix[k]);
    }
  }
  const double tRange = tMax - tMin;
  const double mRange = mMax - mMin;
  if (!(tRange * mRange < kOverflowEdge)) return Mode::kExactWithOverflowTest;
  if (!nan && tRange <= kScreenRange && mRange <= kScreenRange) return Mode::kScreen;
  return Mode::kExact;
}

Counts scalarKernel(const Series& series, Mode mode) {
  const float* tree = series.tree;
  const float* matrix = series.matrix;
  const bool testOverflow = mode == Mode::kExactWithOverflowTest;
  int64_t concordant = 0, discordant = 0;
  bool overflow = false;
  for (int32_t i = 2; i <= series.n; ++i) {
    const double ti = tree[i], mi = matrix[i];
    for (int32_t j = 1; j < i; ++j) {
      const double P = (ti - tree[j]) * (mi - matrix[j]);
      concordant += P >= kUpperEdge;
      discordant += P < kLowerThreshold;
      if (testOverflow) overflow |= std::fabs(P) >= kOverflowEdge;
    }
  }
  return {concordant, discordant, overflow};
}

}  // namespace agreement

std::span<const AgreementKernel> availableKernels() {
  const KernelList& list = kernelList();
  return {list.kernels, list.count};
}

bool kernelSupported(AgreementKernel kernel) { return machineRuns(kernel); }

std::string_view kernelName(AgreementKernel kernel) {
  switch (kernel) {
    case AgreementKernel::kScalar:
      return "scalar";
    case AgreementKernel::kSse2:
      return "sse2";
    case AgreementKernel::kAvx2:
      return "avx2";
    case AgreementKernel::kAvx512:
      return "avx512";
  }
  return "unknown";
}

AgreementKernel activeAgreementKernel() { return activeKernel(); }

bool forceAgreementKernel(AgreementKernel kernel) {
  if (!machineRuns(kernel)) return false;
  activeKernel() = kernel;
  return true;
}

AgreementResult computeAgreementWith(AgreementKernel kernel, const PairSeries& pairs) {
  // A kernel the machine lacks would die of an illegal instruction later,
  // somewhere in the count: stop here. A trap rather than abort(), as the
  // core is also loaded into programs (the R package) that refuse the C
  // library's ways of ending the process.
  if (!machineRuns(kernel)) __builtin_trap();
  return runKernel(agreement::kernelFunction(kernel), pairs);
}

AgreementResult computeAgreement(const PairSeries& pairs) {
  return computeAgreementWith(activeKernel(), pairs);
}

}  // namespace treeagree
