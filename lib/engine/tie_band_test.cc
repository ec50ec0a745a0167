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

TEST(TieBand, AdviceAsksOnlyAboutTheTrialsThatCouldBeChosen) {
  // 1000 pairs of pairs, 740 tied by the band; the trials that are refused
  // count for nothing, as if they had not been made.
  const std::vector<BandTrial> trials = {{0, 1, 500}, {0, 2, 35}, {0, 4, 30},
                                         {3, 4, 22}, {2, 4, 31}, {1, 0, 745}};
  const auto refusing = [](std::vector<BandTrial> refused) {
    return [refused](const BandTrial& c) {
      for (const BandTrial& r : refused) {
        if (r.matrix == c.matrix && r.tree == c.tree) return false;
      }
      return true;
    };
  };
  const std::vector<std::vector<BandTrial>> cases = {
      {}, {{3, 4, 22}}, {{3, 4, 22}, {0, 2, 35}}, {{0, 2, 35}, {0, 4, 30}, {3, 4, 22}},
      {{0, 1, 500}, {0, 2, 35}, {0, 4, 30}, {3, 4, 22}, {2, 4, 31}}};
  for (const std::vector<BandTrial>& refused : cases) {
    std::vector<BandTrial> kept;
    for (const BandTrial& c : trials) {
      if (refusing(refused)(c)) kept.push_back(c);
    }
    int asked = 0;
    const auto counted = [&](const BandTrial& c) {
      ++asked;
      return refusing(refused)(c);
    };
    EXPECT_EQ(bandAdvice(trials, 740, 1000, 0, 0, counted), bandAdvice(kept, 740, 1000, 0, 0))
        << refused.size() << " refused";
    EXPECT_LE(asked, static_cast<int>(trials.size()));
  }
  // Nothing refused: the fewest ties and the one trial chosen are asked about.
  int asked = 0;
  EXPECT_EQ(bandAdvice(trials, 740, 1000, 0, 0, [&](const BandTrial&) { return ++asked > 0; }),
            "with --scale-tree 10000, 30 would be");
  EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace treeagree::engine
