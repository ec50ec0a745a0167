// GAMMA and TAU from the counts, the p-values of a permutation test, and the
// summary of a statistic over many trees.
#ifndef TREEAGREE_TOOLS_STATS_STATISTICS_H_
#define TREEAGREE_TOOLS_STATS_STATISTICS_H_

#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "engine/engine.h"

namespace treeagree::stats {

using engine::CountScratch;
using engine::MatrixSide;
using engine::pairCount;
using engine::PairCounts;
using engine::pairIndex;
using engine::TreeSide;

struct Agreement {
  int64_t NPR = 0;  // pairs of pairs not tied
  int64_t NER = 0;  // pairs of pairs ordered oppositely
  float GAMMA = 0.0f;
  float TAU = 0.0f;
  uint64_t pairsOfPairs = 0;
  // GAMMA is a quotient by NPR, TAU by the number of pairs of pairs: with
  // no untied pair of pairs (every one tied, or fewer than three languages)
  // GAMMA is undefined, and TAU with no pair of pairs at all. The fields
  // then hold 0, as treeagree's report shows them; what is written says
  // "undefined" instead. With --control they hold the partial statistics,
  // NaN where the partial formula is undefined.
  bool gammaDefined() const { return NPR > 0 && !std::isnan(GAMMA); }
  bool tauDefined() const { return pairsOfPairs > 0 && !std::isnan(TAU); }
};

// GAMMA = A / NPR and TAU = A / D with A = NPR - 2 NER and D the number of
// pairs of pairs, each quotient float(double(A) / double(divisor)). All the
// integers are exact in double (they stay below 2^53 up to 9.4 million
// languages); while they are below 2^24 (at most 4950 entries, 100
// languages) this is the correctly rounded single-precision quotient that
// treeagree computes; beyond, the double quotient rounded once more to
// single precision. 0 and 0 when NPR is 0 (see Agreement).
Agreement agreementFrom(const PairCounts& counts, uint64_t entries);

// With --control and gamma or tau-a: the formula of the partial correlation
// (methods.h) applied to GAMMA and to TAU, x the matrix, y the tree and z
// the control, each of the three statistics the double quotient of its
// exact counts; NPR and NER stay the tree's against the matrix, and GAMMA
// and TAU are rounded to single precision as always (NaN where the formula
// is undefined).
Agreement partialAgreement(const Agreement& treeMatrix, const Agreement& matrixControl,
                           const Agreement& treeControl);

enum class Alternative { kGreater, kLess, kTwoSided };

// Whether a permutation's value counts against the observed one: at least
// it (greater), at most it (less), at least it in magnitude (two-sided).
bool asExtreme(float permuted, float observed, Alternative alternative);
bool asExtreme(double permuted, double observed, Alternative alternative);

// (k + 1) / (P + 1).
double pValue(uint64_t asExtremeCount, uint64_t permutations);

// Mean (a double sum in the order given, divided by the count), median and
// the 2.5 % and 97.5 % quantiles: R's default quantile(type = 7), computed
// as R computes it, so the values equal R's bit for bit.
struct Summary {
  double mean = 0, median = 0, low = 0, high = 0;
};
Summary summarize(std::span<const float> values);
Summary summarize(std::span<const double> values);
double quantile(std::span<const float> sorted, double p);
double quantile(std::span<const double> sorted, double p);

// The warning for a tree whose statistics are undefined (see Agreement),
// "" when both are defined.
std::string undefinedNote(const Agreement& a);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_STATISTICS_H_
