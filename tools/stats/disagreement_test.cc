#include "disagreement.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "agreement/agreement_kernels.h"
#include "engine/engine.h"
#include "engine/enumeration.h"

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

// Values on grids whose changes multiply to products at the band's edges:
// 0.01 apart in both series puts many products at 0.0001 itself.
std::vector<float> series(std::mt19937_64& g, std::size_t size, int kind) {
  std::vector<float> v(size);
  for (float& x : v) {
    switch (kind) {
      case 0:
        x = static_cast<float>(g() % 30) * 0.01f;
        break;
      case 1:
        x = static_cast<float>(g() % 7) * 0.25f;
        break;
      default:
        x = std::uniform_real_distribution<float>(0, 0.05f)(g);
    }
  }
  return v;
}

TEST(Disagreement, EveryLanguageEqualsTheLiteralDefinition) {
  std::mt19937_64 g(5);
  for (int round = 0; round < 40; ++round) {
    const auto n = static_cast<uint32_t>(3 + g() % 14);
    const std::vector<float> t = series(g, pairCount(n), static_cast<int>(g() % 3));
    const std::vector<float> m = series(g, pairCount(n), static_cast<int>(g() % 3));
    const std::vector<LanguageAgreement> want = byDefinition(n, t, m);
    const std::vector<LanguageAgreement> got = languageAgreement(n, t, m);
    ASSERT_EQ(got.size(), n);
    for (const LanguageAgreement& a : got) {
      const LanguageAgreement& w = want[a.language];
      EXPECT_EQ(a.pairsOfPairs, w.pairsOfPairs) << "round " << round << " language " << a.language;
      EXPECT_EQ(a.concordant, w.concordant) << "round " << round << " language " << a.language;
      EXPECT_EQ(a.discordant, w.discordant) << "round " << round << " language " << a.language;
    }
    for (std::size_t k = 1; k < got.size(); ++k) {
      EXPECT_GE(got[k - 1].discordant, got[k].discordant);
    }
    // Each pair of pairs is counted from both of its pairs.
    const PairClassCounts perPair = pairClassCounts(t, m);
    int64_t c = 0, d = 0;
    for (std::size_t k = 0; k < t.size(); ++k) {
      c += perPair.concordant[k];
      d += perPair.discordant[k];
    }
    const engine::PairCounts total = engine::enumerateCounts(t, m);
    EXPECT_EQ(c, 2 * total.concordant);
    EXPECT_EQ(d, 2 * total.discordant);
  }
}

}  // namespace
}  // namespace treeagree::stats
