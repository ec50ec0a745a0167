/*
 * Computes the correlations between the tree's and the matrix's pair values, for the languages as
 * given and under permutations of them. MethodSide's constructor does the work a permutation
 * cannot change: centered values, norms, ranks, sorted orders and tie counts. A permutation only
 * moves matrix values to other pairs, so each later call to value() just matches up the pairs
 * again and sums or counts. The free functions hold the formulas and take plain spans or counts.
 */
#include "methods.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "engine/engine.h"

namespace treeagree::stats {
namespace {

using engine::pairCount;
using engine::pairIndex;

// parseMethods and the name lookups share this table, so a method absent from it could not be
// asked for or named.
constexpr struct {
  Method method;
  std::string_view name, column;
} kMethods[] = {
    {Method::kGamma, "gamma", "GAMMA"},         {Method::kTauA, "tau-a", "TAU"},
    {Method::kTauB, "tau-b", "TAU_B"},          {Method::kSpearman, "spearman", "SPEARMAN"},
    {Method::kPearson, "pearson", "PEARSON"},
};

constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();

// A run of 4 equal values holds 6 tied pairs, a run of 1 none.
int64_t tiedPairs(int64_t run) { return run * (run - 1) / 2; }

}  // namespace

template <typename Number>
std::vector<uint32_t> ascendingPlaces(std::span<const Number> values) {
  std::vector<uint32_t> order(values.size());
  std::iota(order.begin(), order.end(), 0u);
  // Equal values are ordered by place, which makes the result independent of the sort used: {2, 1,
  // 2} gives 1, 0, 2. A NaN among the values would break the ordering std::sort requires.
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return values[a] < values[b] || (values[a] == values[b] && a < b);
  });
  return order;
}
// The template's body is in this file, so other files can link to these two instances.
template std::vector<uint32_t> ascendingPlaces(std::span<const float>);
template std::vector<uint32_t> ascendingPlaces(std::span<const double>);

std::string_view methodName(Method method) {
  for (const auto& m : kMethods) {
    if (m.method == method) return m.name;
  }
  return "";
}

std::string_view methodColumn(Method method) {
  for (const auto& m : kMethods) {
    if (m.method == method) return m.column;
  }
  return "";
}

bool countsMethod(Method method) { return method == Method::kGamma || method == Method::kTauA; }

std::optional<std::vector<Method>> parseMethods(std::string_view list, std::string& why) {
  std::vector<Method> out;
  std::size_t p = 0;
  // The test is <= so that the empty name after a last comma is looked up and refused, as in
  // "gamma,". An empty list fails the same way. After the last name p is size + 1 and the loop
  // ends.
  while (p <= list.size()) {
    const std::size_t comma = std::min(list.find(',', p), list.size());
    const std::string_view name = list.substr(p, comma - p);
    const auto* found = std::find_if(std::begin(kMethods), std::end(kMethods),
                                     [&](const auto& m) { return m.name == name; });
    if (found == std::end(kMethods)) {
      why = "unknown method '" + std::string(name) +
            "' (gamma, tau-a, tau-b, spearman or pearson, separated by commas)";
      return std::nullopt;
    }
    if (std::find(out.begin(), out.end(), found->method) != out.end()) {
      why = "the method '" + std::string(name) + "' is given twice";
      return std::nullopt;
    }
    out.push_back(found->method);
    p = comma + 1;
  }
  return out;
}

// Writes each value less the mean to `out` and returns the root of the sum of their squares. {1,
// 2, 3} gives {-1, 0, 1} and sqrt(2); no values give 0.
double centeredValues(std::span<const double> values, std::vector<double>& out) {
  CompensatedSum sum;
  for (double v : values) sum.add(v);
  const double mean = values.empty() ? 0.0 : sum.value() / static_cast<double>(values.size());
  out.resize(values.size());
  CompensatedSum squares;
  for (std::size_t k = 0; k < values.size(); ++k) {
    out[k] = values[k] - mean;
    squares.add(out[k] * out[k]);
  }
  return std::sqrt(squares.value());
}

// `b` must be at least as long as `a`, whose length sets the loop.
double crossProduct(std::span<const double> a, std::span<const double> b) {
  CompensatedSum sum;
  for (std::size_t k = 0; k < a.size(); ++k) sum.add(a[k] * b[k]);
  return sum.value();
}

// Within [-1, 1] as R's cor() keeps it.
double correlationOf(double cross, double normA, double normB) {
  // A side with no spread has no correlation, and dividing would be by zero.
  if (normA == 0 || normB == 0) return kUndefined;
  return std::clamp(cross / (normA * normB), -1.0, 1.0);
}

// Counts concordant and discordant pairs with a Fenwick tree over the matrix ranks, in n log n
// steps instead of comparing every two places. `rank` is in tree order with values from 1 to
// `ranks`. For ranks 1, 3, 2 without tree ties, the second place adds 1 concordant, the third 1
// concordant and 1 discordant.
void orderedPairs(std::span<const uint32_t> rank, std::span<const uint32_t> runStart,
                  uint32_t ranks, std::vector<uint32_t>& tree, KendallCounts& c) {
  // Run by run of equal tree values: every place before the run has a lower
  // tree value, so it is concordant with a place of the run when its matrix
  // rank is lower and discordant when it is higher.
  tree.assign(ranks + 1, 0);
  const auto below = [&](uint32_t r) {  // places added so far with rank <= r
    uint64_t s = 0;
    // Each step clears the lowest set bit: for rank 6 it adds tree[6] and tree[4].
    for (; r > 0; r &= r - 1) s += tree[r];
    return s;
  };
  uint64_t added = 0;
  for (std::size_t r = 0; r + 1 < runStart.size(); ++r) {
    const uint32_t start = runStart[r], end = runStart[r + 1];
    // The whole run is counted before any of it is added, which keeps pairs tied in the tree out
    // of both counts. Equal matrix ranks fall between `lower` and `notHigher` and also count in
    // neither.
    for (uint32_t p = start; p < end; ++p) {
      const uint64_t lower = below(rank[p] - 1);
      const uint64_t notHigher = below(rank[p]);
      c.concordant += static_cast<int64_t>(lower);
      c.discordant += static_cast<int64_t>(added - notHigher);
    }
    for (uint32_t p = start; p < end; ++p) {
      // x & (~x + 1) is the lowest set bit, so with 8 ranks, rank 5 updates 5, 6 and 8. Rank 0
      // would add 0 forever, which is why ranks start at 1.
      for (uint32_t x = rank[p]; x <= ranks; x += x & (~x + 1)) ++tree[x];
    }
    added += end - start;
  }
}

double tauBOf(const KendallCounts& c) {
  // Each side leaves out its own ties. With 3 pairs of pairs, no ties, 2 concordant and 1
  // discordant, the result is (2 - 1) / sqrt(3 * 3) = 1/3.
  const auto untiedTree = static_cast<double>(c.pairsOfPairs - c.treeTies);
  const auto untiedMatrix = static_cast<double>(c.pairsOfPairs - c.matrixTies);
  if (untiedTree == 0 || untiedMatrix == 0) return kUndefined;
  // The product is exact while below 2^53 (up to some 3,000 pairs untied
  // on each side), so that equal sides divide by their own count.
  return std::clamp(static_cast<double>(c.concordant - c.discordant) /
                        std::sqrt(untiedTree * untiedMatrix),
                    -1.0, 1.0);
}

// The correlation of x and y with z held fixed: 0.5 for all three gives 0.25 / 0.75 = 1/3. When x
// or y correlates fully with z the division is by zero, and the result becomes NaN.
double partialCorrelation(double rxy, double rxz, double ryz) {
  const double r = (rxy - rxz * ryz) / std::sqrt(1 - rxz * rxz) / std::sqrt(1 - ryz * ryz);
  return std::isfinite(r) ? r : kUndefined;
}

void CompensatedSum::add(double x) {
  const double t = sum_ + x;
  // The part of the smaller number that t lost is worked out from the larger one and kept. Adding
  // 1 to 1e16 leaves t at 1e16 and puts 1 in the compensation. sum_ must change last, as both
  // branches need its old value.
  if (std::fabs(sum_) >= std::fabs(x)) {
    compensation_ += (sum_ - t) + x;
  } else {
    compensation_ += (x - t) + sum_;
  }
  sum_ = t;
}

// Equal values share the mean of the places they fill: {10, 20, 20, 30} gets 1, 2.5, 2.5, 4.
std::vector<double> averageRanks(std::span<const double> values) {
  const std::vector<uint32_t> order = ascendingPlaces(values);
  std::vector<double> rank(values.size());
  for (std::size_t start = 0; start < order.size();) {
    std::size_t end = start + 1;
    while (end < order.size() && values[order[end]] == values[order[start]]) ++end;
    // Places start+1 .. end (from 1) share their mean.
    const double mean = (static_cast<double>(start + 1) + static_cast<double>(end)) / 2.0;
    for (std::size_t p = start; p < end; ++p) rank[order[p]] = mean;
    start = end;
  }
  return rank;
}

MethodSide::MethodSide(uint32_t languages, std::span<const double> tree,
                       std::span<const double> matrix)
    : languages_(languages) {
  treeNorm_ = centeredValues(tree, treeCentered_);
  matrixNorm_ = centeredValues(matrix, matrixCentered_);
  treeRankNorm_ = centeredValues(averageRanks(tree), treeRankCentered_);
  matrixRankNorm_ = centeredValues(averageRanks(matrix), matrixRankCentered_);

  // The pair index of each pair's languages, to find them in the tree order.
  std::vector<uint32_t> firstOf(tree.size()), secondOf(tree.size());
  // k has to count in the order of pairIndex: (1,0), (2,0), (2,1), and so on.
  for (uint32_t i = 1, k = 0; i < languages; ++i) {
    for (uint32_t j = 0; j < i; ++j, ++k) {
      firstOf[k] = i;
      secondOf[k] = j;
    }
  }
  const std::vector<uint32_t> treeOrder = ascendingPlaces(tree);
  treeOrderPair_ = treeOrder;
  treeOrderFirst_.resize(treeOrder.size());
  treeOrderSecond_.resize(treeOrder.size());
  for (std::size_t p = 0; p < treeOrder.size(); ++p) {
    treeOrderFirst_[p] = firstOf[treeOrder[p]];
    treeOrderSecond_[p] = secondOf[treeOrder[p]];
    // A run starts at the first place and wherever the value changes. The size added after the
    // loop closes the last run: sorted values 1, 2, 2 give 0, 1, 3.
    if (p == 0 || tree[treeOrder[p]] != tree[treeOrder[p - 1]]) {
      treeRunStart_.push_back(static_cast<uint32_t>(p));
    }
  }
  treeRunStart_.push_back(static_cast<uint32_t>(treeOrder.size()));
  for (std::size_t r = 0; r + 1 < treeRunStart_.size(); ++r) {
    treeTies_ += tiedPairs(treeRunStart_[r + 1] - treeRunStart_[r]);
  }
  const std::vector<uint32_t> matrixOrder = ascendingPlaces(matrix);
  matrixDenseRank_.resize(matrix.size());
  for (std::size_t start = 0; start < matrixOrder.size();) {
    std::size_t end = start + 1;
    while (end < matrixOrder.size() && matrix[matrixOrder[end]] == matrix[matrixOrder[start]]) {
      ++end;
    }
    // Ranks are dense and start at 0: {5, 7, 5} gets 0, 1, 0. matrixRanks_ grows by one per run of
    // equal values.
    for (std::size_t p = start; p < end; ++p) matrixDenseRank_[matrixOrder[p]] = matrixRanks_;
    ++matrixRanks_;
    matrixTies_ += tiedPairs(static_cast<int64_t>(end - start));
    start = end;
  }
}

double MethodSide::crossSum(std::span<const double> a, std::span<const double> b,
                            std::span<const uint32_t> permutation) const {
  // An empty permutation stands for the languages as given.
  if (permutation.empty()) return crossProduct(a, b);
  CompensatedSum sum;
  std::size_t k = 0;
  for (uint32_t i = 1; i < languages_; ++i) {
    const uint32_t pi = permutation[i];
    // k walks the tree's pairs while `b` is read at the permuted pair. With permutation {2, 0, 1},
    // pair (1,0) of the tree meets the matrix's pair of 0 and 2, so pairIndex must take its
    // arguments in either order.
    for (uint32_t j = 0; j < i; ++j, ++k) sum.add(a[k] * b[pairIndex(pi, permutation[j])]);
  }
  return sum.value();
}

double MethodSide::pearson(std::span<const uint32_t> permutation) const {
  return correlationOf(crossSum(treeCentered_, matrixCentered_, permutation), treeNorm_,
                     matrixNorm_);
}

double MethodSide::spearman(std::span<const uint32_t> permutation) const {
  return correlationOf(crossSum(treeRankCentered_, matrixRankCentered_, permutation),
                     treeRankNorm_, matrixRankNorm_);
}

// The buffers belong to the caller and are overwritten here, so calls running at the same time
// need a scratch each.
MethodSide::KendallCounts MethodSide::kendallCounts(MethodScratch& scratch,
                                                    std::span<const uint32_t> permutation) const {
  KendallCounts c;
  const std::size_t places = treeOrderPair_.size();
  c.pairsOfPairs = static_cast<int64_t>(pairCount(places));
  c.treeTies = treeTies_;
  c.matrixTies = matrixTies_;
  // The matrix's rank at each place of the tree order, from 1.
  scratch.rank.resize(places);
  for (std::size_t p = 0; p < places; ++p) {
    const uint32_t i = treeOrderFirst_[p], j = treeOrderSecond_[p];
    const uint64_t k = permutation.empty() ? treeOrderPair_[p]
                                           : pairIndex(permutation[i], permutation[j]);
    // The stored ranks start at 0, the Fenwick tree at 1.
    scratch.rank[p] = matrixDenseRank_[k] + 1;
  }
  orderedPairs(scratch.rank, treeRunStart_, matrixRanks_, scratch.fenwick, c);
  return c;
}

double MethodSide::tauB(MethodScratch& scratch, std::span<const uint32_t> permutation) const {
  return tauBOf(kendallCounts(scratch, permutation));
}

double MethodSide::value(Method method, MethodScratch& scratch,
                         std::span<const uint32_t> permutation) const {
  switch (method) {
    case Method::kTauB:
      return tauB(scratch, permutation);
    case Method::kSpearman:
      return spearman(permutation);
    case Method::kPearson:
      return pearson(permutation);
    // Gamma and tau-a are not computed here; asking for them gives NaN.
    case Method::kGamma:
    case Method::kTauA:
      break;
  }
  return kUndefined;
}

}  // namespace treeagree::stats
