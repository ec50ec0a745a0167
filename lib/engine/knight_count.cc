#include "engine/knight_count.h"

namespace treeagree::engine {

std::vector<uint32_t> cutAtRuns(std::span<const uint32_t> runStart, unsigned parts) {
  const uint64_t places = runStart.back();
  std::vector<uint32_t> cut{0};
  if (places == 0) return cut;
  for (unsigned k = 1; k < parts; ++k) {
    // The start of the run holding the k-th share's first place, or of the
    // next run where that would leave the part empty.
    const auto target = static_cast<uint32_t>(places * k / parts);
    auto run = std::upper_bound(runStart.begin(), runStart.end(), target) - 1;
    if (*run <= cut.back()) ++run;
    if (*run >= places) break;
    if (*run > cut.back()) cut.push_back(*run);
  }
  cut.push_back(static_cast<uint32_t>(places));
  return cut;
}

}  // namespace treeagree::engine
