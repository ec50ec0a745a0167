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
                   const Agreement& observed, std::span<const uint8_t> missing) {
  const auto pairsOfPairs = static_cast<int64_t>(observed.pairsOfPairs);
  const int64_t tied = pairsOfPairs - observed.NPR;
  if (!engine::bandTiesTooMany(tied, pairsOfPairs)) return 0;
  if (missing.empty()) return tied - engine::pairsOfPairsTiedByEquality(tree, matrix);
  // The stand-ins of the missing pairs would tie among themselves and with
  // nothing the counts hold: only the complete pairs' values take part.
  std::vector<float> completeTree, completeMatrix;
  for (std::size_t k = 0; k < tree.size(); ++k) {
    if (missing[k] != 0) continue;
    completeTree.push_back(tree[k]);
    completeMatrix.push_back(matrix[k]);
  }
  return tied - engine::pairsOfPairsTiedByEquality(completeTree, completeMatrix);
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

  // Each series at each scale as a rerun computes it: the matrix file
  // shifted and read by matrixData, the branches shifted and summed by
  // treeDistances; nothing where the rerun would stop.
  std::vector<std::optional<std::vector<float>>> matrices, trees;
  matrices.emplace_back(std::vector<float>(matrix.begin(), matrix.end()));
  trees.emplace_back(std::vector<float>(tree.begin(), tree.end()));
  readers::Matrix shifted = *rerun.matrix;
  for (int64_t p = 1; p <= engine::kBandTrialPowers; ++p) {
    shifted.shift(1);
    readers::Diagnostics quiet;
    std::optional<MatrixData> data = matrixData(*rerun.matrixSource, shifted, quiet);
    matrices.push_back(data ? std::optional(std::move(data->distances)) : std::nullopt);
    const std::optional<TreeBranches> branches = scaledBranches(*rerun.tree, p);
    trees.push_back(branches ? treeDistances(*branches) : std::nullopt);
  }

  std::vector<engine::BandTrial> trials;
  for (int64_t m = 0; m <= engine::kBandTrialPowers; ++m) {
    if (!matrices[m]) continue;
    const MatrixSide matrixSide(n, *matrices[m]);
    for (int64_t t = 0; t <= engine::kBandTrialPowers; ++t) {
      if ((m == 0 && t == 0) || !trees[t]) continue;
      const TreeSide treeSide(n, *trees[t], matrixSide);
      const PairCounts counts = scratch.count(treeSide, matrixSide);
      // A rerun that stops on a product beyond single precision.
      if (counts.overflow) continue;
      const Agreement a = agreementFrom(counts, trees[t]->size());
      const int64_t left = static_cast<int64_t>(a.pairsOfPairs) - a.NPR -
                           engine::pairsOfPairsTiedByEquality(*trees[t], *matrices[m]);
      trials.push_back({m, t, left});
    }
  }

  // A scale under which rounding orders more pairs of pairs than at the
  // run's own trades ties of the band for orders the tree does not hold.
  // Counted only for the trials that could be suggested: for an ultrametric
  // tree the count costs about as much as the trial's own.
  const auto ordered = [&](int64_t m, int64_t t) {
    return orderedByRounding(exactTreeValues(*scaledBranches(*rerun.tree, t)), *trees[t],
                             *matrices[m], scratch);
  };
  std::optional<int64_t> own;
  const auto allowed = [&](const engine::BandTrial& c) {
    if (!own) own = ordered(0, 0);
    return ordered(c.matrix, c.tree) <= *own;
  };
  return engine::bandWarning(
      band, total, engine::bandAdvice(trials, band, total, matrixPower, treePower, allowed));
}

}  // namespace treeagree::stats
