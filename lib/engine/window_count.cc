#include "engine/window_count.h"

#include <algorithm>
#include <vector>

#include "engine/engine_kernels.h"
#include "engine/parts.h"

namespace treeagree::engine {

// The band of one side's windows, on `threads` threads when they hold
// enough pairs of pairs to pay for starting them: the runs are shared out
// in slices of about equal numbers of pairs of pairs, and the integer sums
// do not depend on how they are shared.
void countWindows(bool skipNear, const SortedSide& side, const float* other,
                  const uint32_t* windowEnd, double near, bool screen, bool vectorLoops,
                  uint64_t pairs, unsigned threads, int64_t& bandPos, int64_t& bandNeg) {
  const Kernels::BandRuns countRuns = kernels(vectorLoops).bandRuns[skipNear][screen];
  const std::size_t runs = side.runs();
  constexpr uint64_t kPairsPerThread = 20000000;
  threads = static_cast<unsigned>(std::min<uint64_t>(threads, pairs / kPairsPerThread + 1));
  if (threads <= 1) {
    countRuns(side, other, windowEnd, near, 0, runs, bandPos, bandNeg);
    return;
  }
  std::vector<std::size_t> cut{0};
  uint64_t sum = 0;
  for (std::size_t r = 0; r < runs && cut.size() < threads; ++r) {
    sum += uint64_t{side.runStart[r + 1] - side.runStart[r]} *
           (side.runStart[windowEnd[r]] - side.runStart[r + 1]);
    if (sum * threads >= pairs * cut.size()) cut.push_back(r + 1);
  }
  cut.push_back(runs);
  std::vector<int64_t> pos(cut.size(), 0), neg(cut.size(), 0);
  runParts(static_cast<unsigned>(cut.size() - 1), [&](unsigned k) {
    countRuns(side, other, windowEnd, near, cut[k], cut[k + 1], pos[k], neg[k]);
  });
  for (std::size_t k = 0; k < cut.size(); ++k) {
    bandPos += pos[k];
    bandNeg += neg[k];
  }
}

}  // namespace treeagree::engine
