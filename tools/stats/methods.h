// The statistics a comparison can report (--method): treeagree's GAMMA and
// TAU (tau-a) from the engine's counts, and the correlations users know from
// R's cor(), vegan::mantel and scikit-bio's mantel: Kendall's tau-b,
// Spearman's rho and Pearson's r, computed in double precision on the exact
// values of the two series (exact_values.h), for the observed pairing and for
// any permutation of the matrix's languages.
//
//   tau-b    (C - D) / (sqrt(N0 - Tt) sqrt(N0 - Tm)): C and D the pairs of
//            pairs ordered alike and oppositely by the exact signs of the two
//            changes, N0 all pairs of pairs, Tt and Tm those tied in the tree
//            and in the matrix series (equal values), as R's
//            cor(method = "kendall") has it.
//   spearman Pearson's r of the average ranks (R's rank(), ties "average").
//   pearson  sum(t' m') / (sqrt(sum(t'^2)) sqrt(sum(m'^2))), t' and m' the
//            values less their means; every sum compensated (Neumaier), so
//            the result is within a few units in the last place of the exact
//            one, whatever the number of pairs.
//
// A permutation moves matrix values between pairs but changes neither their
// set nor the tree's values, so the means, the sums of squares, the ranks,
// the tree order and the ties are prepared once (MethodSide): a permutation
// costs one pass over the pairs for pearson and spearman, and one pass with
// a Fenwick tree (O(pairs log pairs)) for tau-b.
#ifndef TREEAGREE_TOOLS_STATS_METHODS_H_
#define TREEAGREE_TOOLS_STATS_METHODS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace treeagree::stats {

enum class Method { kGamma, kTauA, kTauB, kSpearman, kPearson };

// The name on the command line ("tau-b") and the column's ("TAU_B"); tau-a
// keeps the column TAU it has always had.
std::string_view methodName(Method method);
std::string_view methodColumn(Method method);
// Whether the method comes from the engine's counts of treeagree's
// classification (gamma, tau-a) rather than from the exact values.
bool countsMethod(Method method);

// A list such as "gamma,tau-b" (each at most once); nothing, with the reason
// in `why`, for a name that is none of them or a name given twice.
std::optional<std::vector<Method>> parseMethods(std::string_view list, std::string& why);

// Neumaier's compensated sum: the rounding error of each addition is kept
// and added at the end.
class CompensatedSum {
 public:
  void add(double x);
  double value() const { return sum_ + compensation_; }

 private:
  double sum_ = 0, compensation_ = 0;
};

// The partial correlation of x and y given z from the three correlations,
// as vegan::mantel.partial computes it: (rxy - rxz ryz) / sqrt(1 - rxz^2) /
// sqrt(1 - ryz^2). NaN when it is undefined (z explains x or y wholly, or
// one of the three is undefined).
double partialCorrelation(double rxy, double rxz, double ryz);

// The places of `values` in ascending order, equal values by place (-0.0
// and 0.0 are equal); for float and double.
template <typename Number>
std::vector<uint32_t> ascendingPlaces(std::span<const Number> values);

// Average ranks from 1, as R's rank(ties.method = "average").
std::vector<double> averageRanks(std::span<const double> values);

// What a permutation's tau-b needs, kept from count to count by each thread.
struct MethodScratch {
  std::vector<uint32_t> fenwick;
  std::vector<uint32_t> rank;
};

// The pieces the methods are made of, for the series of the complete pairs
// (missing.h), which must come out exactly as a MethodSide of them would:
//   centeredValues: the values less their mean (a compensated sum) in `out`,
//     and the square root of their compensated sum of squares;
//   crossProduct: the compensated sum of a[k] b[k];
//   correlationOf: r from the cross sum and the two norms (NaN when a norm
//     is 0, clamped to [-1, 1]);
//   orderedPairs: with `rank` the matrix's rank (from 1, at most `ranks`)
//     at each place of the tree order and `runStart` the runs of equal tree
//     values (ending with the number of places), the pairs of places
//     ordered alike and oppositely, added to `concordant` and `discordant`;
//   tauBOf: tau-b from its counts (NaN when a series is wholly tied).
struct KendallCounts {
  int64_t concordant = 0, discordant = 0, treeTies = 0, matrixTies = 0, pairsOfPairs = 0;
};
double centeredValues(std::span<const double> values, std::vector<double>& out);
double crossProduct(std::span<const double> a, std::span<const double> b);
double correlationOf(double cross, double normA, double normB);
void orderedPairs(std::span<const uint32_t> rank, std::span<const uint32_t> runStart,
                  uint32_t ranks, std::vector<uint32_t>& fenwick, KendallCounts& counts);
double tauBOf(const KendallCounts& counts);

// One tree's series against the matrix's, prepared for every permutation.
// Values in pair order (engine.h); both series must be finite. With
// `languages` 0 the two series are any paired values, for the identity
// alone (no permutation may be given).
class MethodSide {
 public:
  MethodSide(uint32_t languages, std::span<const double> tree, std::span<const double> matrix);

  // The statistic with the tree's language i paired with the matrix's
  // language permutation[i] (the identity when empty). NaN when it is
  // undefined (a series whose values are all equal).
  double pearson(std::span<const uint32_t> permutation = {}) const;
  double spearman(std::span<const uint32_t> permutation = {}) const;
  double tauB(MethodScratch& scratch, std::span<const uint32_t> permutation = {}) const;
  double value(Method method, MethodScratch& scratch,
               std::span<const uint32_t> permutation = {}) const;

  // The counts of the observed tau-b, for tests and the documentation.
  using KendallCounts = stats::KendallCounts;
  KendallCounts kendallCounts(MethodScratch& scratch,
                              std::span<const uint32_t> permutation = {}) const;

 private:
  // sum over pairs of a[k] * b[pair of k under the permutation].
  double crossSum(std::span<const double> a, std::span<const double> b,
                  std::span<const uint32_t> permutation) const;

  uint32_t languages_;
  std::vector<double> treeCentered_, matrixCentered_;  // less their means
  double treeNorm_ = 0, matrixNorm_ = 0;                // sqrt of the sums of squares
  std::vector<double> treeRankCentered_, matrixRankCentered_;
  double treeRankNorm_ = 0, matrixRankNorm_ = 0;
  // Kendall: the pairs in the order of the tree's values, the runs of equal
  // tree values, the dense rank of each pair's matrix value, and the ties.
  std::vector<uint32_t> treeOrderPair_;                     // the pair's index
  std::vector<uint32_t> treeOrderFirst_, treeOrderSecond_;  // the pair's languages
  std::vector<uint32_t> treeRunStart_;
  std::vector<uint32_t> matrixDenseRank_;  // in pair order
  uint32_t matrixRanks_ = 0;
  int64_t treeTies_ = 0, matrixTies_ = 0;
};

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_METHODS_H_
