/*
 * Checks the blockwise count against a quadratic count by signs, and the cutting at runs against
 * results worked by hand. Each case draws two series from a fixed seed, builds both sorted sides
 * and repeats the count for several numbers of blocks.
 */
#include "engine/knight_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "engine_samples.h"

namespace treeagree::engine {
namespace {

// The pairs of pairs ordered alike and oppositely, pair by pair.
std::pair<int64_t, int64_t> bySigns(const std::vector<float>& t, const std::vector<float>& m) {
  int64_t alike = 0, opposite = 0;
  for (std::size_t p = 0; p < t.size(); ++p) {
    for (std::size_t q = 0; q < p; ++q) {
      // Each sign is -1, 0 or 1, so a tie in either series makes the product 0 and the pair of
      // pairs enters neither count.
      const int dt = (t[p] > t[q]) - (t[p] < t[q]), dm = (m[p] > m[q]) - (m[p] < m[q]);
      alike += dt * dm > 0;
      opposite += dt * dm < 0;
    }
  }
  return {alike, opposite};
}

struct Case {
  const char* name;
  uint32_t languages;
  std::function<float(std::mt19937_64&)> tree, matrix;
};

// Draws one of `steps` multiples of `step` from 0 up, so ties are frequent: 9 steps of 0.5 give 0,
// 0.5, … 4.
float grid(std::mt19937_64& g, int steps, float step) {
  return static_cast<float>(static_cast<int>(g() % static_cast<uint64_t>(steps))) * step;
}

const Case kCases[] = {
    {"distinct values", 70,
     [](std::mt19937_64& g) { return std::uniform_real_distribution<float>(0, 1)(g); },
     [](std::mt19937_64& g) { return std::uniform_real_distribution<float>(0, 1)(g); }},
    {"many ties in both, zeros of both signs", 80,
     [](std::mt19937_64& g) { return grid(g, 9, 0.5f); },
     [](std::mt19937_64& g) { return (g() & 1 ? -1.0f : 1.0f) * grid(g, 6, 0.25f); }},
    // A run longer than countSigns keeps ranks for, which a block holds
    // whole: its ranks within the block are looked up twice.
    {"one run of thousands of places", 110,
     [](std::mt19937_64& g) { return g() % 8 == 0 ? grid(g, 40, 0.1f) : 2.0f; },
     [](std::mt19937_64& g) { return grid(g, 300, 0.01f); }},
    {"one matrix value", 40, [](std::mt19937_64& g) { return grid(g, 100, 0.01f); },
     [](std::mt19937_64&) { return 1.0f; }},
    {"one tree value", 40, [](std::mt19937_64&) { return 1.0f; },
     [](std::mt19937_64& g) { return grid(g, 100, 0.01f); }},
};

// The count in blocks on 1, 2, 3, 15 and many blocks is the one-thread
// count and the count pair by pair, for the identity and a permutation.
TEST(KnightCount, InBlocksEqualsOneThreadAndTheDefinition) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 g(11);
    std::vector<float> tree(pairCount(c.languages)), matrix(tree.size());
    for (float& v : tree) v = c.tree(g);
    for (float& v : matrix) v = c.matrix(g);
    const MatrixSide matrixSide(c.languages, matrix);
    const TreeSide treeSide(c.languages, tree, matrixSide);
    // An empty order stands for the identity.
    for (const std::vector<uint32_t>& order :
         {std::vector<uint32_t>{}, sample::shuffled(c.languages, g)}) {
      const std::vector<float> moved =
          order.empty() ? matrix : sample::permuted(c.languages, matrix, order);
      const auto [alike, opposite] = bySigns(tree, moved);
      const SortedSide& byTree = treeSide.sorted();
      // Must relabel the languages just as `moved` does, or the two counts would compare different
      // series.
      auto pairOf = [&](uint32_t p) {
        const uint32_t i = byTree.first(p), j = byTree.second(p);
        return order.empty() ? pairIndex(i, j) : pairIndex(order[i], order[j]);
      };
      for (unsigned blocks : {1u, 2u, 3u, 15u, 200u}) {
        SCOPED_TRACE(blocks);
        KnightArrays arrays;
        // The count adds to these rather than setting them, so they start at zero.
        int64_t positive = 0, negative = 0;
        // One char a place, since several threads write here at once and the packed bits of a
        // vector<bool> would race.
        std::vector<char> met(byTree.places(), 0);
        countSignsInBlocks(
            byTree, matrixSide.sorted(), matrixSide.rank(), pairOf,
            [&](uint32_t p, uint64_t k) { met[p] = k == pairOf(p); }, blocks, arrays, positive,
            negative);
        EXPECT_EQ(positive, alike);
        EXPECT_EQ(negative, opposite);
        EXPECT_EQ(std::count(met.begin(), met.end(), 1), static_cast<long>(met.size()));
      }
    }
  }
}

TEST(KnightCount, CutsAtRunsIntoPartsOfAboutEqualSize) {
  // Runs of 1, 5, 1, 1, 100, 2 places.
  const std::vector<uint32_t> runStart = {0, 1, 6, 7, 8, 108, 110};
  EXPECT_EQ(cutAtRuns(runStart, 1), (std::vector<uint32_t>{0, 110}));
  // The second share begins at place 110 * 1 / 2 = 55, inside the run that starts at 8, so the cut
  // falls back to 8.
  EXPECT_EQ(cutAtRuns(runStart, 2), (std::vector<uint32_t>{0, 8, 110}));
  // Targets 27, 55 and 82 all lie in the run of 100: the first cuts at 8, the second moves on to
  // 108, and the third adds nothing, leaving three parts.
  EXPECT_EQ(cutAtRuns(runStart, 4), (std::vector<uint32_t>{0, 8, 108, 110}));
  EXPECT_EQ(cutAtRuns(runStart, 50), (std::vector<uint32_t>{0, 1, 6, 7, 8, 108, 110}));
  // Without places there is no part, only the leading 0.
  EXPECT_EQ(cutAtRuns(std::vector<uint32_t>{0}, 3), (std::vector<uint32_t>{0}));
}

}  // namespace
}  // namespace treeagree::engine
