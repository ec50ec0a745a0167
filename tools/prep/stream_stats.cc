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
// the same but for treeagree's rounding of them (engine/tie_band.h): within
// each group treeagree's own count over the group's entries gives the pairs
// of pairs it orders.
int64_t countOrderedByRounding(const PairSeries& pairs, const std::vector<double>& pathLengths) {
  const std::size_t n = static_cast<std::size_t>(pairs.NPAIR);
  if (pathLengths.size() != n) return 0;
  auto group = std::make_unique<PairSeries>();
  return engine::orderedByRounding(
      pathLengths, std::span<const float>(pairs.treeDist + 1, n),
      [&](std::span<const std::size_t> members) -> int64_t {
        group->NPAIR = static_cast<int32_t>(members.size());
        for (std::size_t k = 0; k < members.size(); ++k) {
          group->treeDist[k + 1] = pairs.treeDist[members[k] + 1];
          group->matrixDist[k + 1] = pairs.matrixDist[members[k] + 1];
        }
        return computeAgreement(*group).NPR;
      });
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
