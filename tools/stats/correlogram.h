// --correlogram K: the Mantel correlogram of vegan::mantel.correlog. The
// second series (the tree's distances, or the --versus matrix) is cut into
// K classes of equal width over its range; for each class the statistic is
// minus the correlation of the first matrix with the class's indicator (1
// for the pairs in the class, 0 for the others), so that a positive value
// says that pairs close in the second series are close in the first, and its
// p-value is one-tailed in the direction of that sign, from the run's
// permutations of the first matrix's languages. As vegan does by default,
// the classes past the first half are tested only while every language has
// a pair in them, and the p-values are corrected progressively by Holm's
// method (class j's over the first j tested).
//
// Every class is counted from one preparation of the two series shared by
// all: memory is a few words a pair whatever K, and each permutation is one
// pass over the pairs for every class at once (tau-b from each member's
// rank alone; pearson and spearman as K compensated sums side by side, in
// the order and with the additions a correlation of the class's own
// indicator would make, so that the values are those bit for bit).
#ifndef TREEAGREE_TOOLS_STATS_CORRELOGRAM_H_
#define TREEAGREE_TOOLS_STATS_CORRELOGRAM_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "methods.h"

namespace treeagree::stats {

struct CorrelogramClass {
  double from = 0, to = 0, middle = 0;  // its bounds and vegan's class index
  uint64_t pairs = 0;                   // the pairs in it (vegan's n.dist is twice this);
                                        // with gaps, those the second series has
  bool tested = false;
  std::vector<double> value;                  // per method; NaN untested or undefined
  std::vector<std::optional<double>> p, pHolm;  // per method
};

// `permutation(k, order)` fills permutation k (from 1) of the languages.
// `forEach(count, body)` runs body(k) for k in [0, count), on any threads
// (each call of body is independent). With --missing pairwise,
// `secondMissing` and `firstMissing` mark the pairs without a value (empty:
// none): the classes are cut over the second series' present values, and
// each class's correlation, observed or permuted, is over the pairs both
// series have (missing.h), the first's gaps moving with its languages.
std::vector<CorrelogramClass> correlogram(
    uint32_t languages, std::span<const double> second, std::span<const double> first,
    uint32_t classes, const std::vector<Method>& methods, uint64_t permutations,
    const std::function<void(uint64_t k, std::vector<uint32_t>& order)>& permutation,
    const std::function<void(uint64_t count, const std::function<void(uint64_t)>& body)>&
        forEach,
    std::span<const uint8_t> secondMissing = {}, std::span<const uint8_t> firstMissing = {});

// R's p.adjust(p, "holm"), missing values left missing and not counted.
std::vector<std::optional<double>> holm(const std::vector<std::optional<double>>& p);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_CORRELOGRAM_H_
