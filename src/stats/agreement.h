// Goodman and Kruskal's gamma and Kendall's tau-a over all pairs of pairs.
#ifndef TREEAGREE_STATS_AGREEMENT_H_
#define TREEAGREE_STATS_AGREEMENT_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "tree/pair_series.h"

namespace treeagree {

struct AgreementResult {
  int32_t NPR;  // pairs of pairs not tied
  int32_t NER;  // pairs of pairs ordered oppositely
  float GAMMA;
  float TAU;
};

// Compares matrixDist and treeDist (entries 1 to NPAIR) over all pairs of
// pairs. A product that overflows single precision ends the run (M6104).
// Runs the active kernel (see below); every kernel gives the same bits.
AgreementResult computeAgreement(const PairSeries& pairs);

// The loop exactly as the statistic is defined, one pair of pairs after the
// other with the conversion of each product to single precision. The other
// kernels are tested and timed against it.
AgreementResult computeAgreementReference(const PairSeries& pairs);

// Ways to count the pairs of pairs. All give identical results; they
// differ only in speed and in the instructions they need.
enum class AgreementKernel {
  kReference,  // computeAgreementReference
  kSorted,     // portable: sorts the entries, enumerates only the pairs of
               // pairs near the tie band; hands the series it cannot count
               // so, or not faster (non-finite entries, a possible overflow,
               // fewer than 700 entries, too many pairs of pairs near the
               // band), to the fastest of the kernels below
  kScalar,     // portable, branch-free
  kSse2,       // x86-64 only
  kAvx2,       // x86-64 only
  kAvx512,     // x86-64 only, AVX-512F
};

// The kernels this machine can run, fastest first; the reference kernel is
// not among them, nor the sorted count, which runs only when forced. Never
// empty: kScalar runs everywhere.
std::span<const AgreementKernel> availableKernels();

bool kernelSupported(AgreementKernel kernel);
std::string_view kernelName(AgreementKernel kernel);

// The kernel computeAgreement runs: the first of availableKernels() unless
// forced. forceAgreementKernel refuses (returns false) a kernel this
// machine cannot run.
AgreementKernel activeAgreementKernel();
bool forceAgreementKernel(AgreementKernel kernel);

// Runs `kernel`, which must be supported on this machine.
AgreementResult computeAgreementWith(AgreementKernel kernel, const PairSeries& pairs);

}  // namespace treeagree

#endif  // TREEAGREE_STATS_AGREEMENT_H_
