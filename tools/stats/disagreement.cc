/*
 * Tallies concordant and discordant pairs of pairs per series entry or per language, from one
 * engine count over two prepared sides. The matrix side must exist first, because the tree side is
 * constructed from it. Language totals are then summed from the per-pair counts, corrected by row,
 * and sorted.
 */
#include "disagreement.h"

#include <algorithm>
#include <utility>

#include "engine/engine.h"
#include "engine/pair_counts.h"

namespace treeagree::stats {

using engine::pairCount;
using engine::pairIndex;

// Arbitrary entries have no language count, so both sides are given 0.
PairClassCounts pairClassCounts(std::span<const float> tree, std::span<const float> matrix) {
  const engine::MatrixSide matrixSide(0, matrix);
  const engine::TreeSide treeSide(0, tree, matrixSide);
  engine::EachPairCounts counts = engine::countEachPair(treeSide, matrixSide);
  return {std::move(counts.concordant), std::move(counts.discordant)};
}

std::vector<LanguageAgreement> languageAgreement(const engine::TreeSide& tree,
                                                 const engine::MatrixSide& matrix) {
  const uint32_t n = tree.languages();
  const engine::EachPairCounts counts = engine::countEachPair(tree, matrix);
  const auto N = static_cast<int64_t>(pairCount(n));
  std::vector<LanguageAgreement> out(n);
  for (uint32_t L = 0; L < n; ++L) {
    LanguageAgreement& a = out[L];
    a.language = L;
    const int64_t mine = n - 1;
    // Each of L's pairs meets the N - 1 others, and those joining two of L's own pairs are counted
    // once too often. For n = 4, N = 6 and mine = 3: 3 * 5 - 3 = 12.
    a.pairsOfPairs = N < 2 ? 0 : mine * (N - 1) - mine * (mine - 1) / 2;
    for (uint32_t x = 0; x < n; ++x) {
      if (x == L) continue;
      a.concordant += counts.concordant[pairIndex(L, x)];
      a.discordant += counts.discordant[pairIndex(L, x)];
    }
    // The pairs of pairs both of whose pairs hold L were counted twice.
    a.concordant -= counts.row[L].concordant;
    a.discordant -= counts.row[L].discordant;
  }
  sortWorstFirst(out);
  return out;
}

void sortWorstFirst(std::vector<LanguageAgreement>& languages) {
  // Ending on the language index makes the order total, so std::sort, which is not stable, still
  // gives one result.
  std::sort(languages.begin(), languages.end(),
            [](const LanguageAgreement& x, const LanguageAgreement& y) {
              if (x.discordant != y.discordant) return x.discordant > y.discordant;
              if (x.concordant != y.concordant) return x.concordant < y.concordant;
              return x.language < y.language;
            });
}

std::vector<LanguageAgreement> languageAgreement(uint32_t n, std::span<const float> tree,
                                                 std::span<const float> matrix) {
  const engine::MatrixSide matrixSide(n, matrix);
  const engine::TreeSide treeSide(n, tree, matrixSide);
  return languageAgreement(treeSide, matrixSide);
}

}  // namespace treeagree::stats
