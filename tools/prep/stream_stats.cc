#include "stream_stats.h"

#include "engine/tie_band.h"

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
  s.pairsOfPairs = n * (n - 1) / 2;
  s.untied = s.result.NPR;
  s.tiedByEquality = engine::pairsOfPairsTiedByEquality(
      std::span<const float>(pairs.treeDist + 1, static_cast<std::size_t>(n)),
      std::span<const float>(pairs.matrixDist + 1, static_cast<std::size_t>(n)));
  s.tiedByBand = s.pairsOfPairs - s.untied - s.tiedByEquality;
  return s;
}

}  // namespace treeagree::prep
