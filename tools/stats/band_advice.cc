#include "band_advice.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "engine/tie_band.h"
#include "exact_values.h"
#include "inputs.h"

namespace treeagree::stats {
namespace {

// Up to this many entries the pairs of pairs of a group are enumerated.
constexpr std::size_t kEnumeratedGroup = 64;

// The untied pairs of pairs among the entries `members` of the two series.
int64_t untiedAmong(std::span<const std::size_t> members, std::span<const float> tree,
                    std::span<const float> matrix, CountScratch& scratch) {
  std::vector<float> t, m;
  for (std::size_t k : members) {
    t.push_back(tree[k]);
    m.push_back(matrix[k]);
  }
  const auto untied = [](const PairCounts& c) { return c.concordant + c.discordant; };
  const std::size_t g = members.size();
  if (g <= kEnumeratedGroup) return untied(engine::enumerate(t, m, true));
  // The engine counts series of L (L - 1) / 2 entries: the group is filled
  // up with copies of its first entry, which are tied with one another and
  // with it, and whose pairs of pairs with the other entries come off.
  uint32_t languages = 2;
  while (pairCount(languages) < g) ++languages;
  const auto copies = static_cast<int64_t>(pairCount(languages) - g);
  int64_t withCopy = 0;
  for (std::size_t k = 1; k < g && copies > 0; ++k) {
    const float pairT[] = {t[0], t[k]}, pairM[] = {m[0], m[k]};
    withCopy += untied(engine::enumerate(pairT, pairM, true));
  }
  t.resize(pairCount(languages), t[0]);
  m.resize(pairCount(languages), m[0]);
  const MatrixSide matrixSide(languages, m);
  const TreeSide treeSide(languages, t, matrixSide);
  return untied(scratch.count(treeSide, matrixSide)) - copies * withCopy;
}

// The languages of a series of n (n - 1) / 2 pairs.
uint32_t languagesOf(std::size_t pairs) {
  return static_cast<uint32_t>(
      std::llround((1.0 + std::sqrt(1.0 + 8.0 * static_cast<double>(pairs))) / 2.0));
}

}  // namespace

int64_t tiedByBand(std::span<const float> tree, std::span<const float> matrix,
                   const Agreement& observed) {
  const auto pairsOfPairs = static_cast<int64_t>(observed.pairsOfPairs);
  const int64_t tied = pairsOfPairs - observed.NPR;
  if (!engine::bandTiesTooMany(tied, pairsOfPairs)) return 0;
  return tied - engine::pairsOfPairsTiedByEquality(tree, matrix);
}

int64_t orderedByRounding(std::span<const double> exactTree, std::span<const float> tree,
                          std::span<const float> matrix, CountScratch& scratch) {
  return engine::orderedByRounding(exactTree, tree, [&](std::span<const std::size_t> members) {
    return untiedAmong(members, tree, matrix, scratch);
  });
}

std::string bandWarningFor(std::span<const float> tree, std::span<const float> matrix,
                           int64_t band, uint64_t pairsOfPairs, const RerunInputs& rerun,
                           int64_t matrixPower, int64_t treePower, unsigned threads) {
  const auto total = static_cast<int64_t>(pairsOfPairs);
  if (rerun.stream) {
    return engine::bandWarning(band, total,
                               "larger scales of treeagree-prep (--scale-matrix, --scale-tree: "
                               "powers of ten) leave fewer such ties");
  }
  // The trials count the whole series once per pair of scales: past a few
  // thousand languages they would take many times the run itself, so the
  // warning names the options instead of choosing their values.
  if (tree.size() > kMaxAdvicePairs || rerun.tree == nullptr || rerun.matrix == nullptr) {
    return engine::bandWarning(band, total,
                               "larger scales (--scale-matrix, --scale-tree: powers of ten) "
                               "leave fewer such ties");
  }
  const uint32_t n = languagesOf(tree.size());
  CountScratch scratch;
  scratch.setThreads(threads);
  const int64_t ordered =
      orderedByRounding(exactTreeValues(*rerun.tree), tree, matrix, scratch);

  // The matrix at each scale as a rerun computes it: the file shifted and
  // read by matrixData; nothing where the rerun would stop.
  std::vector<std::optional<std::vector<float>>> matrices;
  matrices.emplace_back(std::vector<float>(matrix.begin(), matrix.end()));
  readers::Matrix shifted = *rerun.matrix;
  for (int64_t m = 1; m <= engine::kBandTrialPowers; ++m) {
    shifted.shift(1);
    readers::Diagnostics quiet;
    std::optional<MatrixData> data = matrixData(*rerun.matrixSource, shifted, quiet);
    matrices.push_back(data ? std::optional(std::move(data->distances)) : std::nullopt);
  }
  // [matrix][tree] power; the tree's side of a trial is the biggest part of
  // it, so one tree scale at a time.
  std::vector<std::vector<std::optional<engine::BandTrial>>> tried(
      engine::kBandTrialPowers + 1,
      std::vector<std::optional<engine::BandTrial>>(engine::kBandTrialPowers + 1));
  for (int64_t t = 0; t <= engine::kBandTrialPowers; ++t) {
    // The tree's distances and exact path lengths at that scale, as a rerun
    // computes them from the shifted branches.
    const std::optional<TreeBranches> branches = scaledBranches(*rerun.tree, t);
    if (!branches) continue;
    const std::optional<std::vector<float>> treeScaled =
        t == 0 ? std::optional(std::vector<float>(tree.begin(), tree.end()))
               : treeDistances(*branches);
    if (!treeScaled) continue;
    const std::vector<double> exactTree = exactTreeValues(*branches);
    for (int64_t m = 0; m <= engine::kBandTrialPowers; ++m) {
      if ((m == 0 && t == 0) || !matrices[m]) continue;
      const std::vector<float>& matrixScaled = *matrices[m];
      const MatrixSide matrixSide(n, matrixScaled);
      const TreeSide treeSide(n, *treeScaled, matrixSide);
      const PairCounts counts = scratch.count(treeSide, matrixSide);
      // A rerun that stops on a product beyond single precision.
      if (counts.overflow) continue;
      // A scale under which rounding orders more pairs of pairs trades ties
      // of the band for orders the tree does not hold.
      if (orderedByRounding(exactTree, *treeScaled, matrixScaled, scratch) > ordered) continue;
      const Agreement a = agreementFrom(counts, treeScaled->size());
      const int64_t left = static_cast<int64_t>(a.pairsOfPairs) - a.NPR -
                           engine::pairsOfPairsTiedByEquality(*treeScaled, matrixScaled);
      tried[m][t] = engine::BandTrial{m, t, left};
    }
  }
  // In the order treeagree-prep tries them, which settles a tie of changes.
  std::vector<engine::BandTrial> trials;
  for (const auto& row : tried) {
    for (const std::optional<engine::BandTrial>& trial : row) {
      if (trial) trials.push_back(*trial);
    }
  }
  return engine::bandWarning(
      band, total, engine::bandAdvice(trials, band, total, matrixPower, treePower));
}

}  // namespace treeagree::stats
