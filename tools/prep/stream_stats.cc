#include "stream_stats.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "driver/run.h"
#include "platform/memory_platform.h"
#include "records/record_reader.h"

namespace treeagree::prep {
namespace {

// The pairs of pairs whose two entries are equal in `values` (floats, or
// pairs of them): the sizes of the groups of equal entries, two by two.
template <typename Value>
int64_t equalPairs(std::vector<Value> values) {
  std::sort(values.begin(), values.end());
  int64_t count = 0;
  for (std::size_t b = 0; b < values.size();) {
    std::size_t e = b + 1;
    while (e < values.size() && values[e] == values[b]) ++e;
    const int64_t group = static_cast<int64_t>(e - b);
    count += group * (group - 1) / 2;
    b = e;
  }
  return count;
}

// The pairs of pairs treeagree orders although their two path lengths are
// the same but for treeagree's rounding of them. Sorted by the precise
// length, two neighbours belong to one group when they differ by no more
// than the rounding error of treeagree's two sums (its value minus the
// precise one, each); within each group treeagree's own count over the
// group's entries gives the pairs of pairs it orders.
int64_t countOrderedByRounding(const PairSeries& pairs, const std::vector<double>& pathLengths) {
  const std::size_t n = static_cast<std::size_t>(pairs.NPAIR);
  if (pathLengths.size() != n) return 0;
  std::vector<std::size_t> order(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&pathLengths](std::size_t a, std::size_t b) {
    return pathLengths[a] < pathLengths[b];
  });
  auto error = [&](std::size_t k) {
    return std::abs(static_cast<double>(pairs.treeDist[k + 1]) - pathLengths[k]);
  };
  // The double sums themselves are good to far better than this.
  constexpr double kSlack = 1e-12;
  auto group = std::make_unique<PairSeries>();
  int64_t count = 0;
  for (std::size_t b = 0; b < n;) {
    std::size_t e = b + 1;
    while (e < n) {
      const std::size_t p = order[e - 1];
      const std::size_t q = order[e];
      if (pathLengths[q] - pathLengths[p] >
          error(p) + error(q) + kSlack * std::abs(pathLengths[q])) {
        break;
      }
      ++e;
    }
    if (e - b > 1) {
      group->NPAIR = static_cast<int32_t>(e - b);
      for (std::size_t k = b; k < e; ++k) {
        group->treeDist[k - b + 1] = pairs.treeDist[order[k] + 1];
        group->matrixDist[k - b + 1] = pairs.matrixDist[order[k] + 1];
      }
      count += computeAgreement(*group).NPR;
    }
    b = e;
  }
  return count;
}

}  // namespace

std::optional<StreamStatistics> streamStatistics(std::string_view stream,
                                                 const std::vector<double>* pathLengths) {
  auto state = std::make_unique<RunState>();
  MemoryPlatform platform(stream);
  StreamStatistics s;
  const std::optional<int> ended = runOnPlatform(platform, [&] {
    RecordReader reader;
    readRunInput(reader, *state);
    s.result = computeAgreement(state->pairs);
    // Every product within a group is one of the whole series', which did
    // not overflow.
    if (pathLengths != nullptr) {
      s.orderedByRounding = countOrderedByRounding(state->pairs, *pathLengths);
    }
  });
  if (ended) return std::nullopt;

  // A product of two changes is zero, and so a tie whatever the band, when
  // either change is: count those by equal entries, which needs no loop over
  // the pairs of pairs.
  const PairSeries& pairs = state->pairs;
  const int64_t n = pairs.NPAIR;
  std::vector<float> tree1(pairs.treeDist + 1, pairs.treeDist + 1 + n);
  std::vector<float> matrix1(pairs.matrixDist + 1, pairs.matrixDist + 1 + n);
  std::vector<std::pair<float, float>> both;
  for (int64_t k = 1; k <= n; ++k) both.emplace_back(pairs.treeDist[k], pairs.matrixDist[k]);
  s.pairsOfPairs = n * (n - 1) / 2;
  s.untied = s.result.NPR;
  s.tiedByEquality = equalPairs(std::move(tree1)) + equalPairs(std::move(matrix1)) -
                     equalPairs(std::move(both));
  s.tiedByBand = s.pairsOfPairs - s.untied - s.tiedByEquality;
  return s;
}

}  // namespace treeagree::prep
