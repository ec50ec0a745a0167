#include "statistics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace treeagree::stats {
namespace {

TEST(Statistics, WorkedExampleGivesTreeagreesBits) {
  // 6 entries: 12 concordant, 2 discordant, 1 tied.
  const Agreement a = agreementFrom({12, 2, false}, 6);
  EXPECT_EQ(a.NPR, 14);
  EXPECT_EQ(a.NER, 2);
  EXPECT_EQ(a.GAMMA, 10.0f / 14.0f);
  EXPECT_EQ(a.TAU, 10.0f / 15.0f);
}

TEST(Statistics, NoUntiedPairOfPairsGivesZeros) {
  const Agreement a = agreementFrom({0, 0, false}, 10);
  EXPECT_EQ(a.GAMMA, 0.0f);
  EXPECT_EQ(a.TAU, 0.0f);
}

TEST(Statistics, SingleQuotientsEqualTreeagreesBelowTwoToThe24) {
  // Every count a series of up to 4950 entries can give, sampled.
  for (int64_t npr = 1; npr < 12248775; npr += 9973) {
    for (int64_t ner : {int64_t{0}, npr / 3, npr / 2, npr}) {
      const Agreement a = agreementFrom({npr - ner, ner, false}, 4950);
      const float A = static_cast<float>(npr - 2 * ner);
      EXPECT_EQ(a.GAMMA, A / static_cast<float>(npr));
      EXPECT_EQ(a.TAU, A / static_cast<float>(12248775));
    }
  }
}

TEST(Statistics, PValuesAndAlternatives) {
  EXPECT_EQ(pValue(0, 999), 0.001);
  EXPECT_EQ(pValue(999, 999), 1.0);
  EXPECT_TRUE(asExtreme(0.5f, 0.5f, Alternative::kGreater));
  EXPECT_FALSE(asExtreme(0.4f, 0.5f, Alternative::kGreater));
  EXPECT_TRUE(asExtreme(0.4f, 0.5f, Alternative::kLess));
  EXPECT_TRUE(asExtreme(-0.6f, 0.5f, Alternative::kTwoSided));
  EXPECT_FALSE(asExtreme(-0.4f, 0.5f, Alternative::kTwoSided));
}

TEST(Statistics, QuantilesAreRsTypeSeven) {
  const std::vector<float> v = {4, 1, 3, 2, 5};
  const Summary s = summarize(v);
  EXPECT_EQ(s.mean, 3.0);
  EXPECT_EQ(s.median, 3.0);
  EXPECT_DOUBLE_EQ(s.low, 1.1);   // quantile(1:5, 0.025) in R
  EXPECT_DOUBLE_EQ(s.high, 4.9);  // quantile(1:5, 0.975)
  EXPECT_EQ(summarize(std::vector<float>{2}).median, 2.0);
}

// Against what R 4.2 printed (tests/r/quantile_type7.R) for series where
// x[lo] + h (x[hi] - x[lo]) misses R's value by an ulp or more, equal
// neighbours and one or two values among them: every bit the same.
TEST(Statistics, QuantilesEqualWhatRPrinted) {
  std::ifstream vectors(TREEAGREE_STATS_R_DIR "/quantile_vectors.txt");
  std::ifstream printed(TREEAGREE_STATS_R_DIR "/quantile_type7.out");
  ASSERT_TRUE(vectors && printed);
  std::string line, expected;
  std::getline(printed, expected);  // R's version
  int series = 0;
  while (std::getline(vectors, line) && std::getline(printed, expected)) {
    std::vector<float> values;
    std::istringstream words(line);
    for (std::string w; words >> w;) values.push_back(std::strtof(w.c_str(), nullptr));
    std::istringstream r(expected);
    std::size_t n = 0;
    std::string low, median, high;
    r >> n >> low >> median >> high;
    ASSERT_EQ(n, values.size()) << line;
    const Summary s = summarize(values);
    EXPECT_EQ(s.low, std::strtod(low.c_str(), nullptr)) << line;
    EXPECT_EQ(s.median, std::strtod(median.c_str(), nullptr)) << line;
    EXPECT_EQ(s.high, std::strtod(high.c_str(), nullptr)) << line;
    ++series;
  }
  EXPECT_EQ(series, 7);
}

}  // namespace
}  // namespace treeagree::stats
