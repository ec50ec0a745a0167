#include "engine/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include "agreement_engines.h"
#include "engine_samples.h"
#include "agreement/agreement_reference.h"

namespace treeagree::engine {
namespace {

using sample::permuted;
using sample::shuffled;

PairCounts countOf(CountScratch& scratch, uint32_t n, const std::vector<float>& tree,
                   const std::vector<float>& matrix) {
  const MatrixSide matrixSide(n, matrix);
  return scratch.count(TreeSide(n, tree, matrixSide), matrixSide);
}

// Series of n languages whose values come from `draw`.
template <typename Draw>
std::vector<float> series(uint32_t n, Draw draw) {
  std::vector<float> out(pairCount(n));
  for (float& v : out) v = draw();
  return out;
}

// The literal loop of treeagree itself, for series it can hold.
PairCounts treeagreeCounts(const std::vector<float>& tree, const std::vector<float>& matrix) {
  const AgreementResult r = computeAgreementReference(*engines::seriesOf(tree, matrix));
  return {r.NPR - r.NER, r.NER, false};
}

struct Case {
  const char* name;
  uint32_t languages;
  // Values: tree, matrix.
  std::function<float(std::mt19937_64&)> tree, matrix;
};

float grid(std::mt19937_64& g, int steps, float step) {
  return static_cast<float>(static_cast<int>(g() % static_cast<uint64_t>(steps))) * step;
}

// Series made to put many pairs of pairs at the tie band's edges: changes
// that are small multiples of 0.0001 and 0.0026 in one series and of 0.01
// and 0.04 in the other give products of 1e-4 and just around it.
const Case kCases[] = {
    {"two decimals, random tree", 40, [](std::mt19937_64& g) { return grid(g, 100000, 0.00037f); },
     [](std::mt19937_64& g) { return grid(g, 100, 0.01f); }},
    {"band edges", 45, [](std::mt19937_64& g) { return grid(g, 6, 0.0001f) + grid(g, 4, 0.0026f); },
     [](std::mt19937_64& g) { return grid(g, 5, 0.01f) + grid(g, 3, 0.04f); }},
    {"band edges mirrored", 45,
     [](std::mt19937_64& g) { return grid(g, 5, 0.01f) + grid(g, 3, 0.04f); },
     [](std::mt19937_64& g) { return grid(g, 6, 0.0001f) + grid(g, 4, 0.0026f); }},
    {"large tree values, small matrix values", 50,
     [](std::mt19937_64& g) { return grid(g, 1000000, 3.7f); },
     [](std::mt19937_64& g) { return grid(g, 1000000, 0.0000013f); }},
    {"small tree values, large matrix values", 50,
     [](std::mt19937_64& g) { return grid(g, 1000000, 0.0000011f); },
     [](std::mt19937_64& g) { return grid(g, 1000, 7.0f); }},
    {"negative values and zeros of both signs", 30,
     [](std::mt19937_64& g) { return (g() & 1 ? -1.0f : 1.0f) * grid(g, 20, 0.005f); },
     [](std::mt19937_64& g) { return (g() & 1 ? -1.0f : 1.0f) * grid(g, 20, 0.02f); }},
    {"many zeros among close values", 100,
     [](std::mt19937_64& g) { return grid(g, 40000, 0.0001f); },
     [](std::mt19937_64& g) { return g() % 3 == 0 ? (g() & 1 ? -0.0f : 0.0f) : grid(g, 30, 0.001f); }},
    // Buckets of one tree value each (runs longer than a leaf) against
    // few matrix values: one own change a pair of buckets, many equal
    // other values, and products of 1e-4 in decimal on the band's edge.
    {"few values in long runs, products on the band's edges", 90,
     [](std::mt19937_64& g) { return grid(g, 4, 0.02f); },
     [](std::mt19937_64& g) { return grid(g, 12, 0.005f); }},
    {"all ties in the tree", 20, [](std::mt19937_64&) { return 2.5f; },
     [](std::mt19937_64& g) { return grid(g, 50, 0.01f); }},
    {"continuous", 60,
     [](std::mt19937_64& g) { return std::uniform_real_distribution<float>(0, 1)(g); },
     [](std::mt19937_64& g) { return std::uniform_real_distribution<float>(0, 1)(g); }},
};

// Every way of counting the band's windows, with the vector loops and
// without.
struct Way {
  CountScratch::Bucketing bucketing;
  bool vectorLoops;
};
const Way kWays[] = {
    {CountScratch::Bucketing::kNever, true},         {CountScratch::Bucketing::kAlways, true},
    {CountScratch::Bucketing::kAlwaysByParts, true}, {CountScratch::Bucketing::kAlways, false},
    {CountScratch::Bucketing::kAlwaysByParts, false}, {CountScratch::Bucketing::kHierarchy, true},
    {CountScratch::Bucketing::kHierarchyByParts, true}, {CountScratch::Bucketing::kHierarchy, false},
};

CountScratch scratchFor(const Way& way) {
  CountScratch scratch;
  scratch.setBucketing(way.bucketing);
  scratch.setVectorLoops(way.vectorLoops);
  return scratch;
}

TEST(Engine, EqualsTheLiteralLoopOnEveryCaseAndPermutation) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 g(42);
    const std::vector<float> tree = series(c.languages, [&] { return c.tree(g); });
    const std::vector<float> matrix = series(c.languages, [&] { return c.matrix(g); });
    const MatrixSide matrixSide(c.languages, matrix);
    const TreeSide treeSide(c.languages, tree, matrixSide);
    // The permutations and their counts by the literal loop, then every
    // way against them.
    std::vector<std::vector<uint32_t>> orders;
    std::vector<PairCounts> expected;
    for (int k = 0; k <= 20; ++k) {
      orders.push_back(k == 0 ? std::vector<uint32_t>{} : shuffled(c.languages, g));
      const std::vector<float> m = k == 0 ? matrix : permuted(c.languages, matrix, orders.back());
      expected.push_back(treeagreeCounts(tree, m));
      EXPECT_EQ(expected.back(), enumerateCounts(tree, m));
    }
    for (const Way& way : kWays) {
      SCOPED_TRACE(static_cast<int>(way.bucketing) * 2 + way.vectorLoops);
      CountScratch scratch = scratchFor(way);
      for (std::size_t k = 0; k < orders.size(); ++k) {
        EXPECT_EQ(scratch.count(treeSide, matrixSide, orders[k]), expected[k]);
      }
    }
  }
}

// Beyond treeagree's 100 languages, against the enumeration: the band in
// double and in single precision, on one thread and on several.
TEST(Engine, EqualsTheEnumerationBeyondAHundredLanguages) {
  std::mt19937_64 g(13);
  const uint32_t n = 220;
  const std::vector<float> tree = series(n, [&] { return grid(g, 4000, 0.001f); });
  const std::vector<float> matrix = series(n, [&] {
    return grid(g, 1000, 0.001f) + std::uniform_real_distribution<float>(0, 0.0001f)(g);
  });
  const PairCounts expected = enumerateCounts(tree, matrix);
  const MatrixSide matrixSide(n, matrix);
  const TreeSide treeSide(n, tree, matrixSide);
  for (bool screen : {false, true}) {
    for (unsigned threads : {1u, 2u, 3u, 15u}) {
      for (const Way& way : kWays) {
        CountScratch scratch = scratchFor(way);
        scratch.setScreening(screen);
        scratch.setThreads(threads);
        EXPECT_EQ(scratch.count(treeSide, matrixSide), expected);
        EXPECT_FALSE(scratch.lastEnumerated());
      }
    }
  }
}

// The shape of the data sets the count by buckets is made for: the path
// distances of a random tree (branch lengths of four decimals) against a
// matrix of four decimals that follows them with noise, so that the band
// is dense near both axes and buckets hold many ties.
TEST(Engine, EqualsTheEnumerationOnATreeAndANoisyMatrixOfFourDecimals) {
  std::mt19937_64 g(5);
  const uint32_t n = 120;
  const std::vector<double> distance = sample::randomTreeDistances(n, g);
  std::vector<float> tree(pairCount(n)), matrix(pairCount(n));
  std::uniform_real_distribution<double> noise(0, 0.2);
  for (std::size_t k = 0; k < distance.size(); ++k) {
    const double d = distance[k];
    tree[k] = static_cast<float>(d);
    matrix[k] = static_cast<float>(std::round((d / 4 + noise(g)) * 1e4) / 1e4);
  }
  const MatrixSide matrixSide(n, matrix);
  const TreeSide treeSide(n, tree, matrixSide);
  for (int k = 0; k < 3; ++k) {
    const std::vector<uint32_t> order = shuffled(n, g);
    const PairCounts expected = enumerateCounts(tree, permuted(n, matrix, order));
    for (const Way& way : kWays) {
      SCOPED_TRACE(static_cast<int>(way.bucketing) * 2 + way.vectorLoops);
      CountScratch scratch = scratchFor(way);
      EXPECT_EQ(scratch.count(treeSide, matrixSide, order), expected);
    }
  }
}

// The hard shapes of real data, where the band's windows hold most pairs
// of pairs and the hierarchy of buckets counts the band: an ultrametric
// tree, a caterpillar with unit lengths against cognate shares, and the
// random tree, each with both series at 1 to 0.001 of their scale (at
// 0.01 most pairs of pairs are tied).
TEST(Engine, EqualsTheEnumerationOnTheHardShapesAtEveryScale) {
  const uint32_t n = 100;
  for (const sample::NamedShape& shape : sample::kHardShapes) {
    for (double factor : {1.0, 0.1, 0.01, 0.001}) {
      SCOPED_TRACE(std::string(shape.name) + " at " + std::to_string(factor));
      std::mt19937_64 g(77);
      const sample::Shape data = sample::scaled(shape.make(n, g), factor);
      const MatrixSide matrixSide(n, data.matrix);
      const TreeSide treeSide(n, data.tree, matrixSide);
      const std::vector<uint32_t> order = shuffled(n, g);
      const PairCounts identity = enumerateCounts(data.tree, data.matrix);
      const PairCounts moved = enumerateCounts(data.tree, permuted(n, data.matrix, order));
      for (const Way& way : kWays) {
        SCOPED_TRACE(static_cast<int>(way.bucketing) * 2 + way.vectorLoops);
        for (unsigned threads : {1u, 4u}) {
          CountScratch scratch = scratchFor(way);
          scratch.setThreads(threads);
          EXPECT_EQ(scratch.count(treeSide, matrixSide), identity);
          EXPECT_EQ(scratch.count(treeSide, matrixSide, order), moved);
          EXPECT_FALSE(scratch.lastEnumerated());
        }
      }
    }
  }
}

// The hierarchy of buckets cut into tasks of at most a few dozen places
// (as a series of millions of places is cut for its memory), each task's
// places sorted on its own: the counts of the enumeration on the hard
// shapes, at every scale, on one thread and on several.
TEST(Engine, CountsTheHierarchyInSmallTasksAsAWhole) {
  const uint32_t n = 100;
  for (const sample::NamedShape& shape : sample::kHardShapes) {
    for (double factor : {1.0, 0.1, 0.01, 0.001}) {
      SCOPED_TRACE(std::string(shape.name) + " at " + std::to_string(factor));
      std::mt19937_64 g(78);
      const sample::Shape data = sample::scaled(shape.make(n, g), factor);
      const MatrixSide matrixSide(n, data.matrix);
      const TreeSide treeSide(n, data.tree, matrixSide);
      const std::vector<uint32_t> order = shuffled(n, g);
      const PairCounts identity = enumerateCounts(data.tree, data.matrix);
      const PairCounts moved = enumerateCounts(data.tree, permuted(n, data.matrix, order));
      for (uint64_t places : {16u, 300u}) {
        for (unsigned threads : {1u, 4u}) {
          SCOPED_TRACE(std::to_string(places) + " places, " + std::to_string(threads));
          CountScratch scratch;
          scratch.setBucketing(CountScratch::Bucketing::kHierarchy);
          scratch.setTaskPlaces(places);
          scratch.setThreads(threads);
          EXPECT_EQ(scratch.count(treeSide, matrixSide), identity);
          EXPECT_EQ(scratch.count(treeSide, matrixSide, order), moved);
        }
      }
    }
  }
}

// Beyond the size where one count runs Knight's count in blocks of the
// tree order and the band on several threads: every number of threads
// counts what one thread counts, on the hard shapes, for the identity and
// a permutation (the blocks' own sums are pinned against the definition
// in knight_count_test.cc).
TEST(Engine, CountsTheSameOnEveryNumberOfThreads) {
  const uint32_t n = 380;
  static_assert(uint64_t{n} * (n - 1) / 2 >= 2 * kKnightBlockPlaces);
  for (const sample::NamedShape& shape : sample::kHardShapes) {
    for (double factor : {1.0, 0.01}) {
      SCOPED_TRACE(std::string(shape.name) + " at " + std::to_string(factor));
      std::mt19937_64 g(31);
      const sample::Shape data = sample::scaled(shape.make(n, g), factor);
      const MatrixSide matrixSide(n, data.matrix);
      const TreeSide treeSide(n, data.tree, matrixSide);
      const std::vector<uint32_t> order = shuffled(n, g);
      CountScratch one;
      const PairCounts identity = one.count(treeSide, matrixSide);
      const PairCounts moved = one.count(treeSide, matrixSide, order);
      for (unsigned threads : {2u, 3u, 15u}) {
        SCOPED_TRACE(threads);
        CountScratch scratch;
        scratch.setThreads(threads);
        EXPECT_EQ(scratch.count(treeSide, matrixSide), identity);
        EXPECT_EQ(scratch.count(treeSide, matrixSide, order), moved);
      }
    }
  }
}

// A count by the hierarchy tells its progress as its parts finish, rising
// to the whole, on one thread and on several, and counts the same.
TEST(Engine, TellsTheProgressOfOneCount) {
  std::mt19937_64 g(3);
  const uint32_t n = 90;
  const sample::Shape data = sample::scaled(sample::upgmaShape(n, g), 0.1);
  const MatrixSide matrixSide(n, data.matrix);
  const TreeSide treeSide(n, data.tree, matrixSide);
  const PairCounts expected = enumerateCounts(data.tree, data.matrix);
  for (unsigned threads : {1u, 4u}) {
    std::vector<double> told;
    CountScratch scratch;
    scratch.setBucketing(CountScratch::Bucketing::kHierarchy);
    scratch.setThreads(threads);
    scratch.setProgress([&](double share) { told.push_back(share); });
    EXPECT_EQ(scratch.count(treeSide, matrixSide), expected);
    ASSERT_GT(told.size(), 1u);
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    EXPECT_GT(told.front(), 0.0);
    EXPECT_DOUBLE_EQ(told.back(), 1.0);
  }
}

TEST(Engine, ScreeningInSinglePrecisionChangesNoCount) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 g(99);
    const std::vector<float> tree = series(c.languages, [&] { return c.tree(g); });
    const std::vector<float> matrix = series(c.languages, [&] { return c.matrix(g); });
    CountScratch exact, screened;
    exact.setScreening(false);
    for (int k = 0; k < 10; ++k) {
      const std::vector<uint32_t> order = shuffled(c.languages, g);
      const MatrixSide matrixSide(c.languages, matrix);
      const TreeSide treeSide(c.languages, tree, matrixSide);
      EXPECT_EQ(screened.count(treeSide, matrixSide, order),
                exact.count(treeSide, matrixSide, order));
    }
  }
}

TEST(Engine, CountsTheBandByWindowsOnTwoDecimalMatrices) {
  std::mt19937_64 g(7);
  const uint32_t n = 100;
  const std::vector<float> tree = series(n, [&] { return grid(g, 100000, 0.00037f); });
  const std::vector<float> matrix = series(n, [&] { return grid(g, 100, 0.01f); });
  CountScratch scratch;
  const PairCounts counts = countOf(scratch, n, tree, matrix);
  EXPECT_FALSE(scratch.lastEnumerated());
  EXPECT_EQ(counts, treeagreeCounts(tree, matrix));
}

// Entries at the exact ends of the tie band: the asymmetric test in the
// last bit (a product just below -t that rounds to -t is discordant, one
// just above +t that rounds to +t tied).
TEST(Engine, ClassifiesTheBandsEdgesAsTreeagree) {
  struct Edge {
    float tree[2], matrix[2];
    PairCounts expected;
  };
  const Edge edges[] = {
      {{0.00f, 0.01f}, {0.00f, 0.01f}, {0, 0, false}},
      {{0.01f, 0.00f}, {0.00f, 0.01f}, {0, 0, false}},
      {{0.0026f, 0.0001f}, {0.00f, 0.04f}, {0, 1, false}},
      {{0.0001f, 0.0026f}, {0.00f, 0.04f}, {0, 0, false}},
  };
  for (const Edge& e : edges) {
    // Two languages give one entry; three give three, with a third entry
    // far away from both.
    const std::vector<float> tree = {e.tree[0], e.tree[1], 1000.0f};
    const std::vector<float> matrix = {e.matrix[0], e.matrix[1], -1000.0f};
    CountScratch scratch;
    const PairCounts counts = countOf(scratch, 3, tree, matrix);
    EXPECT_EQ(counts, treeagreeCounts(tree, matrix));
    EXPECT_EQ(counts.concordant, e.expected.concordant);
    EXPECT_EQ(counts.discordant, e.expected.discordant + 2);
  }
}

TEST(Engine, ReportsAProductBeyondSinglePrecision) {
  const std::vector<float> tree = {0.0f, 2e19f, 1.0f};
  const std::vector<float> matrix = {0.0f, 2e19f, 2.0f};
  CountScratch scratch;
  EXPECT_TRUE(countOf(scratch, 3, tree, matrix).overflow);
  const std::vector<float> fine = {0.0f, 1e19f, 2.0f};
  EXPECT_FALSE(countOf(scratch, 3, fine, fine).overflow);
}

TEST(Engine, FewerThanTwoEntriesCountNothing) {
  CountScratch scratch;
  EXPECT_EQ(countOf(scratch, 0, {}, {}), PairCounts{});
  const std::vector<float> one = {1.0f};
  EXPECT_EQ(countOf(scratch, 2, one, one), PairCounts{});
}

// A run of thousands of equal tree values (most pairs of a tree whose
// leaves hang at two heights): Knight's count looks such a run's matrix
// ranks up twice instead of keeping them, and counts the same.
TEST(Engine, EqualsTheEnumerationOnARunOfThousandsOfPlaces) {
  std::mt19937_64 g(21);
  const uint32_t n = 100;
  const std::vector<float> tree = series(n, [&] { return g() % 10 == 0 ? grid(g, 50, 0.01f) : 1.0f; });
  const std::vector<float> matrix = series(n, [&] { return grid(g, 300, 0.0033f); });
  const MatrixSide matrixSide(n, matrix);
  const TreeSide treeSide(n, tree, matrixSide);
  const std::vector<uint32_t> order = shuffled(n, g);
  for (const Way& way : kWays) {
    SCOPED_TRACE(static_cast<int>(way.bucketing) * 2 + way.vectorLoops);
    CountScratch scratch = scratchFor(way);
    EXPECT_EQ(scratch.count(treeSide, matrixSide), enumerateCounts(tree, matrix));
    EXPECT_EQ(scratch.count(treeSide, matrixSide, order),
              enumerateCounts(tree, permuted(n, matrix, order)));
  }
}

// A side keeps each place's two languages in 16 bits each, and says so
// rather than wrap; a series must hold a value for every pair.
TEST(Engine, RefusesSidesItCannotHold) {
  EXPECT_THROW(MatrixSide(kMaxSideLanguages + 1, {}), std::length_error);
  const std::vector<float> two = {1.0f, 2.0f};
  EXPECT_THROW(MatrixSide(3, two), std::invalid_argument);
  for (const auto& [i, j] : {std::pair<uint32_t, uint32_t>{1, 0}, {4, 1}, {65535, 65534}}) {
    const uint32_t packed = packLanguages(i, j);
    EXPECT_EQ(firstLanguage(packed), i);
    EXPECT_EQ(secondLanguage(packed), j);
    EXPECT_EQ(packedPairIndex(packed), pairIndex(i, j));
  }
}

TEST(Engine, PairIndexIsTreeagreesOrder) {
  EXPECT_EQ(pairIndex(1, 0), 0u);
  EXPECT_EQ(pairIndex(2, 0), 1u);
  EXPECT_EQ(pairIndex(2, 1), 2u);
  EXPECT_EQ(pairIndex(4, 1), 7u);  // treeagree's entry 8, the pair (5, 2)
  EXPECT_EQ(pairIndex(1, 4), 7u);
  EXPECT_EQ(pairIndex(99, 98), 4949u);
}

}  // namespace
}  // namespace treeagree::engine
