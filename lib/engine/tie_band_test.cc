#include "engine/tie_band.h"

#include <gtest/gtest.h>

#include <vector>

namespace treeagree::engine {
namespace {

TEST(TieBand, TiesOfEqualValuesCountEachPairOfPairsOnce) {
  // Pairs 0 and 1 equal in the tree, 1 and 2 in the matrix, 3 and 4 in both.
  const std::vector<float> tree = {1, 1, 2, 3, 3};
  const std::vector<float> matrix = {5, 6, 6, 7, 7};
  EXPECT_EQ(pairsOfPairsTiedByEquality(tree, matrix), 3);
}

TEST(TieBand, AdviceIsTheSmallestScaleNearTheFewestTies) {
  // 1000 pairs of pairs, 740 tied by the band at the run's own scales.
  const std::vector<BandTrial> trials = {{0, 1, 500}, {0, 4, 30}, {3, 4, 22}, {1, 0, 745}};
  EXPECT_EQ(bandAdvice(trials, 740, 1000, 0, 0), "with --scale-tree 10000, 30 would be");
  // Beyond 1 % of the pairs of pairs from the fewest, the larger change.
  EXPECT_EQ(bandAdvice({{0, 4, 40}, {3, 4, 22}}, 740, 1000, 0, -2),
            "with --scale-matrix 1000 --scale-tree 100, 22 would be");
  EXPECT_EQ(bandAdvice({{1, 0, 745}}, 740, 1000, 0, 0), "");
  EXPECT_TRUE(bandTiesTooMany(251, 1000));
  EXPECT_FALSE(bandTiesTooMany(250, 1000));
  EXPECT_EQ(powerText(-2), "0.01");
}

}  // namespace
}  // namespace treeagree::engine
