#include "disagreement.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "agreement/agreement_kernels.h"
#include "engine/engine.h"
#include "engine/pair_counts.h"
#include "engine_samples.h"

namespace treeagree::stats {
namespace {

using engine::pairCount;

// Every pair of pairs, one after the other: each language's counts over the
// pairs of pairs one of whose pairs holds it.
std::vector<LanguageAgreement> byDefinition(uint32_t n, const std::vector<float>& t,
                                            const std::vector<float>& m) {
  std::vector<uint32_t> first, second;
  for (uint32_t i = 1; i < n; ++i) {
    for (uint32_t j = 0; j < i; ++j) {
      first.push_back(i);
      second.push_back(j);
    }
  }
  std::vector<LanguageAgreement> out(n);
  for (uint32_t L = 0; L < n; ++L) out[L].language = L;
  for (std::size_t p = 0; p < t.size(); ++p) {
    for (std::size_t q = 0; q < p; ++q) {
      const double P = (static_cast<double>(t[p]) - t[q]) * (static_cast<double>(m[p]) - m[q]);
      const bool c = P >= agreement::kUpperEdge, d = P < agreement::kLowerThreshold;
      for (uint32_t L = 0; L < n; ++L) {
        if (first[p] != L && second[p] != L && first[q] != L && second[q] != L) continue;
        ++out[L].pairsOfPairs;
        out[L].concordant += c;
        out[L].discordant += d;
      }
    }
  }
  return out;
}

// A language's counts against the literal definition, and their sums
// against the count's: a pair of pairs of four languages is counted for
// each of them, one of three (its two pairs share a language) for each of
// the three, so the sums are four times the count less the pairs of pairs
// of the languages' own rows.
void expectByDefinition(uint32_t n, const std::vector<float>& t, const std::vector<float>& m) {
  const std::vector<LanguageAgreement> want = byDefinition(n, t, m);
  const std::vector<LanguageAgreement> got = languageAgreement(n, t, m);
  ASSERT_EQ(got.size(), n);
  int64_t c = 0, d = 0, all = 0;
  for (const LanguageAgreement& a : got) {
    const LanguageAgreement& w = want[a.language];
    EXPECT_EQ(a.pairsOfPairs, w.pairsOfPairs) << "language " << a.language;
    EXPECT_EQ(a.concordant, w.concordant) << "language " << a.language;
    EXPECT_EQ(a.discordant, w.discordant) << "language " << a.language;
    c += a.concordant;
    d += a.discordant;
    all += a.pairsOfPairs;
  }
  for (std::size_t k = 1; k < got.size(); ++k) {
    EXPECT_GE(got[k - 1].discordant, got[k].discordant);
  }
  const engine::MatrixSide matrixSide(n, m);
  const engine::TreeSide treeSide(n, t, matrixSide);
  engine::CountScratch scratch;
  const engine::PairCounts total = scratch.count(treeSide, matrixSide);
  const engine::EachPairCounts each = engine::countEachPair(treeSide, matrixSide);
  int64_t rowC = 0, rowD = 0;
  for (const engine::PairCounts& row : each.row) {
    rowC += row.concordant;
    rowD += row.discordant;
  }
  const auto N = static_cast<int64_t>(pairCount(n));
  const int64_t shared = N < 2 ? 0 : static_cast<int64_t>(n) * (n - 1) * (n - 2) / 2;
  EXPECT_EQ(c, 4 * total.concordant - rowC);
  EXPECT_EQ(d, 4 * total.discordant - rowD);
  EXPECT_EQ(all, 4 * (N * (N - 1) / 2) - shared);
}

TEST(Disagreement, EveryLanguageEqualsTheLiteralDefinition) {
  std::mt19937_64 g(5);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const auto n = static_cast<uint32_t>(2 + g() % 15);
    const std::vector<float> t = sample::bandEdgeSeries(g, pairCount(n), static_cast<int>(g() % 3));
    const std::vector<float> m = sample::bandEdgeSeries(g, pairCount(n), static_cast<int>(g() % 3));
    expectByDefinition(n, t, m);
  }
}

// The hard shapes of real data at every scale (engine_test.cc), where the
// band holds most pairs of pairs.
TEST(Disagreement, EveryLanguageEqualsTheLiteralDefinitionOnTheHardShapes) {
  for (const sample::NamedShape& shape : sample::kHardShapes) {
    for (double factor : {1.0, 0.1, 0.01, 0.001}) {
      SCOPED_TRACE(std::string(shape.name) + " at " + std::to_string(factor));
      std::mt19937_64 g(19);
      const uint32_t n = 24;
      const sample::Shape data = sample::scaled(shape.make(n, g), factor);
      expectByDefinition(n, data.tree, data.matrix);
    }
  }
}

}  // namespace
}  // namespace treeagree::stats
