/*
 * Computes GAMMA and TAU from integer pair counts, compares permuted values with observed ones,
 * and summarizes series of values. The float and double overloads forward to shared templates, so
 * both follow the same rules. Undefined statistics are 0 in a plain Agreement but NaN in a partial
 * one, and undefinedNote relies on that difference to choose its wording.
 */
#include "statistics.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "methods.h"

namespace treeagree::stats {

Agreement agreementFrom(const PairCounts& counts, uint64_t entries) {
  Agreement a;
  a.NPR = counts.concordant + counts.discordant;
  a.NER = counts.discordant;
  a.pairsOfPairs = pairCount(entries);
  if (a.NPR > 0) {
    // With 12 concordant and 2 discordant among 6 entries, NPR is 14, NER 2 and A 10; the 6
    // entries make 15 pairs of pairs, so GAMMA is 10/14 and TAU 10/15.
    const auto A = static_cast<double>(a.NPR - 2 * a.NER);
    const auto D = static_cast<double>(a.pairsOfPairs);
    a.GAMMA = static_cast<float>(A / static_cast<double>(a.NPR));
    a.TAU = static_cast<float>(A / D);
  }
  return a;
}

Agreement partialAgreement(const Agreement& treeMatrix, const Agreement& matrixControl,
                           const Agreement& treeControl) {
  // Recomputed from the counts, not read from GAMMA, which is already rounded to float and holds 0
  // where it is undefined. NAN carries the undefined case into the partial formula.
  const auto gamma = [](const Agreement& a) {
    return a.NPR > 0 ? static_cast<double>(a.NPR - 2 * a.NER) / static_cast<double>(a.NPR) : NAN;
  };
  const auto tau = [](const Agreement& a) {
    return a.pairsOfPairs > 0 ? static_cast<double>(a.NPR - 2 * a.NER) /
                                    static_cast<double>(a.pairsOfPairs)
                              : NAN;
  };
  // The copy keeps the counts of the tree against the matrix, which gammaDefined() and
  // tauDefined() test along with NaN.
  Agreement out = treeMatrix;
  out.GAMMA = static_cast<float>(
      partialCorrelation(gamma(treeMatrix), gamma(matrixControl), gamma(treeControl)));
  out.TAU = static_cast<float>(
      partialCorrelation(tau(treeMatrix), tau(matrixControl), tau(treeControl)));
  return out;
}

namespace {

// A NaN on either side makes these comparisons false, so it does not count as extreme under any
// alternative.
template <typename Number>
bool asExtremeAs(Number permuted, Number observed, Alternative alternative) {
  switch (alternative) {
    case Alternative::kGreater:
      return permuted >= observed;
    case Alternative::kLess:
      return permuted <= observed;
    case Alternative::kTwoSided:
      return std::fabs(permuted) >= std::fabs(observed);
  }
  return false;
}

}  // namespace

bool asExtreme(float permuted, float observed, Alternative alternative) {
  return asExtremeAs(permuted, observed, alternative);
}
bool asExtreme(double permuted, double observed, Alternative alternative) {
  return asExtremeAs(permuted, observed, alternative);
}

// Adding 1 to both counts the observed arrangement as one of the outcomes, so the result cannot be
// 0: k = 0 of 999 gives 1/1000, and k = 999 gives 1.
double pValue(uint64_t k, uint64_t permutations) {
  return static_cast<double>(k + 1) / static_cast<double>(permutations + 1);
}

namespace {

template <typename Number>
double quantileOf(std::span<const Number> sorted, double p) {
  // Must come before `size() - 1`, which would wrap around for an empty span.
  if (sorted.empty()) return 0.0;
  // R's own steps and roundings, so that the value is R's to the last bit:
  // the 1-based index 1 + (n - 1) p, and between unequal neighbours the
  // weighted sum (1 - h) x[lo] + h x[hi] rather than x[lo] + h (x[hi] - x[lo]),
  // which differs from it in the last bits.
  const double index = 1.0 + static_cast<double>(sorted.size() - 1) * p;
  const double lo = std::floor(index);
  const double hi = std::ceil(index);
  // The index is 1-based, hence the - 1. With p from 0 to 1 it stays within 1 and n, so both reads
  // are inside the span.
  const double below = sorted[static_cast<std::size_t>(lo) - 1];
  const double above = sorted[static_cast<std::size_t>(hi) - 1];
  // A whole index or equal neighbours return the stored value itself, with no rounding from the
  // weighted sum.
  if (!(index > lo) || above == below) return below;
  // For 1 to 5 and p = 0.025 the index is 1.1, so h is 0.1 and the result 0.9 * 1 + 0.1 * 2 = 1.1.
  const double h = index - lo;
  return (1.0 - h) * below + h * above;
}

template <typename Number>
Summary summaryOf(std::span<const Number> values) {
  Summary s;
  if (values.empty()) return s;
  double sum = 0;
  for (Number v : values) sum += v;
  s.mean = sum / static_cast<double>(values.size());
  // Sorted in a copy, since the caller's values are const. They must not contain NaN, which
  // std::sort cannot order with `<`.
  std::vector<Number> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  s.median = quantileOf<Number>(sorted, 0.5);
  s.low = quantileOf<Number>(sorted, 0.025);
  s.high = quantileOf<Number>(sorted, 0.975);
  return s;
}

}  // namespace

double quantile(std::span<const float> sorted, double p) { return quantileOf(sorted, p); }
double quantile(std::span<const double> sorted, double p) { return quantileOf(sorted, p); }
Summary summarize(std::span<const float> values) { return summaryOf(values); }
Summary summarize(std::span<const double> values) { return summaryOf(values); }

std::string undefinedNote(const Agreement& a) {
  if (a.pairsOfPairs == 0) {
    return "GAMMA and TAU are undefined: fewer than three languages give no pair of pairs";
  }
  // A partial TAU that is NaN or not 0 fails this test even when NPR is 0, and so gets the message
  // about the control below.
  if (a.NPR == 0 && a.TAU == 0) {
    return "GAMMA is undefined: every pair of pairs is tied (NPR = 0), so there is "
           "nothing to divide by; TAU is 0";
  }
  if (!a.gammaDefined() || !a.tauDefined()) {
    return std::string("the partial ") +
           (a.gammaDefined() ? "TAU" : a.tauDefined() ? "GAMMA" : "GAMMA and TAU") +
           " given the control matrix " + (a.gammaDefined() || a.tauDefined() ? "is" : "are") +
           " undefined: a statistic of the three is undefined, or the control orders the "
           "matrix or the tree wholly alike or oppositely (a statistic of 1 or -1 against it)";
  }
  return "";
}

}  // namespace treeagree::stats
