#include "statistics.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace treeagree::stats {

Agreement agreementFrom(const PairCounts& counts, uint64_t entries) {
  Agreement a;
  a.NPR = counts.concordant + counts.discordant;
  a.NER = counts.discordant;
  if (a.NPR > 0) {
    const auto A = static_cast<double>(a.NPR - 2 * a.NER);
    const auto D = static_cast<double>(pairCount(entries));
    a.GAMMA = static_cast<float>(A / static_cast<double>(a.NPR));
    a.TAU = static_cast<float>(A / D);
  }
  return a;
}

bool asExtreme(float permuted, float observed, Alternative alternative) {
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

double pValue(uint64_t k, uint64_t permutations) {
  return static_cast<double>(k + 1) / static_cast<double>(permutations + 1);
}

double quantile(std::span<const float> sorted, double p) {
  if (sorted.empty()) return 0.0;
  const double h = static_cast<double>(sorted.size() - 1) * p;
  const auto lo = static_cast<std::size_t>(std::floor(h));
  const std::size_t hi = std::min(lo + 1, sorted.size() - 1);
  const double below = sorted[lo];
  return below + (h - static_cast<double>(lo)) * (static_cast<double>(sorted[hi]) - below);
}

Summary summarize(std::span<const float> values) {
  Summary s;
  if (values.empty()) return s;
  double sum = 0;
  for (float v : values) sum += v;
  s.mean = sum / static_cast<double>(values.size());
  std::vector<float> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  s.median = quantile(sorted, 0.5);
  s.low = quantile(sorted, 0.025);
  s.high = quantile(sorted, 0.975);
  return s;
}

}  // namespace treeagree::stats
