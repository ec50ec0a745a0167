#include "band_advice.h"

#include <cmath>
#include <vector>

#include "engine/tie_band.h"

namespace treeagree::stats {

int64_t tiedByBand(std::span<const float> tree, std::span<const float> matrix,
                   const Agreement& observed) {
  const auto pairsOfPairs = static_cast<int64_t>(observed.pairsOfPairs);
  const int64_t tied = pairsOfPairs - observed.NPR;
  if (!engine::bandTiesTooMany(tied, pairsOfPairs)) return 0;
  return tied - engine::pairsOfPairsTiedByEquality(tree, matrix);
}

std::string bandWarningFor(std::span<const float> tree, std::span<const float> matrix,
                           int64_t band, uint64_t pairsOfPairs, int64_t matrixPower,
                           int64_t treePower, unsigned threads) {
  const auto total = static_cast<int64_t>(pairsOfPairs);
  // The trials count the whole series once per pair of scales: past a few
  // thousand languages they would take many times the run itself, so the
  // warning names the options instead of choosing their values.
  if (tree.size() > kMaxAdvicePairs) {
    return engine::bandWarning(band, total,
                               "larger scales (--scale-matrix, --scale-tree: powers of ten) "
                               "leave fewer such ties");
  }
  // The number of languages from the number of pairs, n (n - 1) / 2.
  const auto n = static_cast<uint32_t>(
      std::llround((1.0 + std::sqrt(1.0 + 8.0 * static_cast<double>(tree.size()))) / 2.0));
  std::vector<engine::BandTrial> trials;
  CountScratch scratch;
  scratch.setThreads(threads);
  const auto scaled = [](std::span<const float> values, int64_t power) {
    std::vector<float> out(values.begin(), values.end());
    const double factor = std::pow(10.0, static_cast<double>(power));
    for (float& v : out) v = static_cast<float>(static_cast<double>(v) * factor);
    return out;
  };
  // A trial here scales the single-precision series, not the decimals a
  // rerun would scale and round anew: with one series scaled the other keeps
  // the run's own rounding, but with both scaled the rounding of equal path
  // lengths can order pairs of pairs that a rerun at those scales would
  // order differently, so such a trial is no advice this count can vouch
  // for. Only one series is scaled at a time.
  for (int64_t m = 0; m <= engine::kBandTrialPowers; ++m) {
    const std::vector<float> matrixScaled = scaled(matrix, m);
    const MatrixSide matrixSide(n, matrixScaled);
    for (int64_t t = 0; t <= engine::kBandTrialPowers; ++t) {
      if ((m == 0) == (t == 0)) continue;
      const std::vector<float> treeScaled = scaled(tree, t);
      const TreeSide treeSide(n, treeScaled, matrixSide);
      const PairCounts counts = scratch.count(treeSide, matrixSide);
      if (counts.overflow) continue;
      const Agreement a = agreementFrom(counts, treeScaled.size());
      const int64_t left = static_cast<int64_t>(a.pairsOfPairs) - a.NPR -
                           engine::pairsOfPairsTiedByEquality(treeScaled, matrixScaled);
      trials.push_back({m, t, left});
    }
  }
  return engine::bandWarning(
      band, total, engine::bandAdvice(trials, band, total, matrixPower, treePower));
}

}  // namespace treeagree::stats
