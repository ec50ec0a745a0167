// The reference that the agreement kernels are tested and timed against.
// Not part of the tool: only tests, benchmarks and the fuzzer link it.
#ifndef TREEAGREE_STATS_AGREEMENT_REFERENCE_H_
#define TREEAGREE_STATS_AGREEMENT_REFERENCE_H_

#include "agreement/agreement.h"
#include "tree/pair_series.h"

namespace treeagree {

// The loop exactly as the statistic is defined, one pair of pairs after the
// other with the conversion of each product to single precision. A product
// that overflows single precision ends the run (M6104).
AgreementResult computeAgreementReference(const PairSeries& pairs);

}  // namespace treeagree

#endif  // TREEAGREE_STATS_AGREEMENT_REFERENCE_H_
