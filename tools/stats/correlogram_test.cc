#include "correlogram.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/engine.h"
#include "rng.h"

namespace treeagree::stats {
namespace {

TEST(Correlogram, HolmAsRsPAdjust) {
  // p.adjust(c(0.01, 0.04, 0.03, NA, 0.2), "holm")
  const std::vector<std::optional<double>> p{0.01, 0.04, 0.03, std::nullopt, 0.2};
  const std::vector<std::optional<double>> want{0.04, 0.09, 0.09, std::nullopt, 0.2};
  const auto got = holm(p);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].has_value(), want[k].has_value()) << k;
    if (got[k]) EXPECT_NEAR(*got[k], *want[k], 1e-15) << k;
  }
}

TEST(Correlogram, ClassesSplitTheRangeAndOnlyAStepSeriesCorrelatesPerfectly) {
  // Five languages; the second series takes the values 1..10 in pair order,
  // the first is 0 for the pairs of the lowest half and 1 above, so the
  // first of two classes holds exactly the pairs the first series calls
  // near: minus the correlation of its indicator is 1.
  const uint32_t n = 5;
  std::vector<double> second, first;
  for (int k = 1; k <= 10; ++k) {
    second.push_back(k);
    first.push_back(k <= 5 ? 0.0 : 1.0);
  }
  const auto classes = correlogram(
      n, second, first, 2, {Method::kPearson, Method::kTauB}, 9,
      [](uint64_t k, std::vector<uint32_t>& order) { permutationFor(kDefaultSeed, k, order); },
      [](uint64_t count, const std::function<void(uint64_t)>& body) {
        for (uint64_t k = 0; k < count; ++k) body(k);
      });
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0].pairs, 5u);
  EXPECT_EQ(classes[1].pairs, 5u);
  EXPECT_EQ(classes[0].from, 1 - DBL_EPSILON);
  EXPECT_EQ(classes[1].to, 10);
  EXPECT_DOUBLE_EQ(classes[0].value[0], 1.0);
  EXPECT_DOUBLE_EQ(classes[0].value[1], 1.0);
  EXPECT_TRUE(classes[0].tested);
  // Every language has a pair in the upper class, so it is tested too.
  EXPECT_TRUE(classes[1].tested);
  EXPECT_DOUBLE_EQ(classes[1].value[0], -1.0);
  ASSERT_TRUE(classes[0].p[0] && classes[0].pHolm[0]);
  EXPECT_GE(*classes[0].pHolm[0], *classes[0].p[0]);
}

}  // namespace
}  // namespace treeagree::stats
