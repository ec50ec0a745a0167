#include "engine/pair_counts.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "agreement/agreement_kernels.h"
#include "engine/engine.h"
#include "engine_samples.h"

namespace treeagree::engine {
namespace {

// Every pair's and every row's counts, pair of pairs by pair of pairs.
EachPairCounts byDefinition(uint32_t n, const std::vector<float>& t, const std::vector<float>& m) {
  EachPairCounts out{std::vector<int64_t>(t.size(), 0), std::vector<int64_t>(t.size(), 0),
                     std::vector<PairCounts>(n)};
  std::vector<uint32_t> first, second;
  for (uint32_t i = 1; i < n; ++i) {
    for (uint32_t j = 0; j < i; ++j) {
      first.push_back(i);
      second.push_back(j);
    }
  }
  for (std::size_t p = 0; p < t.size(); ++p) {
    for (std::size_t q = 0; q < p; ++q) {
      const double P = (static_cast<double>(t[p]) - t[q]) * (static_cast<double>(m[p]) - m[q]);
      const bool c = P >= agreement::kUpperEdge, d = P < agreement::kLowerThreshold;
      out.concordant[p] += c;
      out.concordant[q] += c;
      out.discordant[p] += d;
      out.discordant[q] += d;
      for (uint32_t L : {first[p], second[p]}) {
        if (L == first[q] || L == second[q]) {
          out.row[L].concordant += c;
          out.row[L].discordant += d;
        }
      }
    }
  }
  return out;
}

void expectByDefinition(uint32_t n, const std::vector<float>& t, const std::vector<float>& m) {
  const MatrixSide matrixSide(n, m);
  const TreeSide treeSide(n, t, matrixSide);
  const EachPairCounts want = byDefinition(n, t, m);
  using Bucketing = CountScratch::Bucketing;
  // The way the count would take the band, the windows, the windows by
  // buckets, the hierarchy of buckets.
  for (Bucketing way : {Bucketing::kLargeWindows, Bucketing::kNever, Bucketing::kAlways,
                        Bucketing::kHierarchy}) {
    for (bool vectorLoops : {true, false}) {
      SCOPED_TRACE(std::string(vectorLoops ? "vector loops" : "portable loops") + ", way " +
                   std::to_string(static_cast<int>(way)));
      const EachPairCounts got = countEachPair(treeSide, matrixSide, vectorLoops, way);
      EXPECT_EQ(got.concordant, want.concordant);
      EXPECT_EQ(got.discordant, want.discordant);
      ASSERT_EQ(got.row.size(), n);
      for (uint32_t L = 0; L < n; ++L) EXPECT_EQ(got.row[L], want.row[L]) << "row " << L;
    }
  }
  // The rows from their sorted orders, as sides of many languages count
  // them, rather than enumerated.
  for (bool vectorLoops : {true, false}) {
    SCOPED_TRACE(vectorLoops ? "sorted rows, vector loops" : "sorted rows, portable loops");
    const EachPairCounts got =
        countEachPair(treeSide, matrixSide, vectorLoops, Bucketing::kLargeWindows, 0);
    ASSERT_EQ(got.row.size(), n);
    for (uint32_t L = 0; L < n; ++L) EXPECT_EQ(got.row[L], want.row[L]) << "row " << L;
  }
  const EachPairCounts got = countEachPair(treeSide, matrixSide);
  // Each pair of pairs is counted from both of its pairs, and a row's from
  // the one language both pairs hold: the sums are the count's.
  CountScratch scratch;
  const PairCounts total = scratch.count(treeSide, matrixSide);
  int64_t c = 0, d = 0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    c += got.concordant[k];
    d += got.discordant[k];
  }
  EXPECT_EQ(c, 2 * total.concordant);
  EXPECT_EQ(d, 2 * total.discordant);
  // Sides of no languages: the same series as entries, without rows.
  const MatrixSide entries(0, m);
  const EachPairCounts plain = countEachPair(TreeSide(0, t, entries), entries);
  EXPECT_EQ(plain.concordant, want.concordant);
  EXPECT_EQ(plain.discordant, want.discordant);
  EXPECT_TRUE(plain.row.empty());
}

TEST(PairCounts, EqualTheLiteralDefinition) {
  std::mt19937_64 g(5);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const auto n = static_cast<uint32_t>(2 + g() % 15);
    const std::size_t N = pairCount(n);
    const std::vector<float> t = sample::bandEdgeSeries(g, N, static_cast<int>(g() % 3));
    const std::vector<float> m = sample::bandEdgeSeries(g, N, static_cast<int>(g() % 3));
    expectByDefinition(n, t, m);
  }
}

// The hard shapes of real data at every scale, where the band holds most
// pairs of pairs (engine_test.cc): at 30 languages, and at 90, where the
// hierarchy of buckets cuts its buckets several times and counts parts of
// pairs of buckets by their sizes.
TEST(PairCounts, EqualTheLiteralDefinitionOnTheHardShapes) {
  for (const uint32_t n : {30u, 90u}) {
    for (const sample::NamedShape& shape : sample::kHardShapes) {
      for (double factor : {1.0, 0.1, 0.01, 0.001}) {
        SCOPED_TRACE(std::string(shape.name) + " at " + std::to_string(factor) + ", " +
                     std::to_string(n) + " languages");
        std::mt19937_64 g(77);
        const sample::Shape data = sample::scaled(shape.make(n, g), factor);
        expectByDefinition(n, data.tree, data.matrix);
      }
    }
  }
}

}  // namespace
}  // namespace treeagree::engine
