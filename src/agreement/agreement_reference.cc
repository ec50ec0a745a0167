// The statistic exactly as it is defined, one pair of pairs after the other.

#include "agreement/agreement_reference.h"

#include <cmath>
#include <cstdint>

#include "records/run_time_error.h"
#include "agreement/agreement_kernels.h"

namespace treeagree {

using agreement::kLowerThreshold;
using agreement::kOverflowEdge;
using agreement::kTieThreshold;

AgreementResult computeAgreementReference(const PairSeries& pairs) {
  const int32_t NPAIR = pairs.NPAIR;
  int32_t NPR = 0;
  int32_t NER = 0;
  for (int32_t I = 2; I <= NPAIR; ++I) {
    for (int32_t J = 1; J <= I - 1; ++J) {
      const double dT =
          static_cast<double>(pairs.treeDist[I]) - static_cast<double>(pairs.treeDist[J]);
      const double dM =
          static_cast<double>(pairs.matrixDist[I]) - static_cast<double>(pairs.matrixDist[J]);
      const double P = dT * dM;
      // The conversion below would overflow: that is the fault, whatever
      // the class (and converting would be undefined in C++).
      if (std::fabs(P) >= kOverflowEdge) failMath(codes::kMathOverflow);
      const float Ps = static_cast<float>(P);
      if (P < kLowerThreshold) {
        ++NER;
        ++NPR;
      } else if (Ps > kTieThreshold) {
        ++NPR;
      }
    }
  }
  return agreement::resultFromCounts(NPAIR, NPR, NER);
}

}  // namespace treeagree
