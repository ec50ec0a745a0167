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

// The kernels that enumerate every pair of pairs. All give identical
// results (those of computeAgreementReference, stats/agreement_reference.h);
// they differ only in speed and in the instructions they need.
enum class AgreementKernel {
  kScalar,  // portable, branch-free
  kSse2,    // x86-64 only
  kAvx2,    // x86-64 only
  kAvx512,  // x86-64 only, AVX-512F
};

// The kernels this machine can run, fastest first. Never empty: kScalar
// runs everywhere.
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
