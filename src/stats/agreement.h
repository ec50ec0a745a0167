// Goodman and Kruskal's gamma and Kendall's tau-a over all pairs of pairs.
#ifndef TREEAGREE_STATS_AGREEMENT_H_
#define TREEAGREE_STATS_AGREEMENT_H_

#include <cstdint>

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
AgreementResult computeAgreement(const PairSeries& pairs);

}  // namespace treeagree

#endif  // TREEAGREE_STATS_AGREEMENT_H_
