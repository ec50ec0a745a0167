/*
 * Checks treeDistances and branchLengthValue against the code they must agree with. Random trees
 * go to treeDistances directly and, through a TreeIndex built by indexOf, to
 * buildPairSeriesReference, and the two series are compared bit for bit. Small trees with worked
 * sums pin down the order of addition, languages without a leaf, and overflow. The generators have
 * fixed seeds, so a failing round comes back on the next run.
 */
#include "distances.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "statistics.h"
#include "tree/pair_series.h"
#include "tree/pair_series_reference.h"
#include "tree/tree.h"

namespace treeagree::stats {
namespace {

// treeagree's index for the same branches: ancestors root first, numbered from 1.
std::unique_ptr<TreeIndex> indexOf(const TreeBranches& t) {
  auto index = std::make_unique<TreeIndex>();
  for (std::size_t L = 0; L < t.leafParent.size(); ++L) {
    std::vector<int32_t> chain;
    // The walk runs from the leaf's parent up to the root, so the next loop stores it reversed.
    // With nodeParent {-1, 0}, a leaf under node 1 collects 2, 1 and is stored as 1, 2. A parent
    // of -1 leaves the chain empty and NANC at 0.
    for (int32_t a = t.leafParent[L]; a >= 0; a = t.nodeParent[a]) chain.push_back(a + 1);
    index->NANC[L + 1] = static_cast<int32_t>(chain.size());
    for (std::size_t p = 0; p < chain.size(); ++p) {
      index->ANC[L + 1][p + 1] = chain[chain.size() - 1 - p];
    }
    index->LEAFLEN[L + 1] = t.leafLength[L];
  }
  for (std::size_t a = 0; a < t.nodeLength.size(); ++a) index->NODELEN[a + 1] = t.nodeLength[a];
  return index;
}

// Zeros, ones and 2^24 come up often, so that a different order of additions shows in the last
// bits: in single precision 2^24 + 1 is 2^24 again.
float randomLength(std::mt19937_64& g) {
  switch (g() % 5) {
    case 0:
      return 0.0f;
    case 1:
      return 16777216.0f;
    case 2:
      return 1.0f;
    default:
      return std::uniform_real_distribution<float>(0, 3)(g);
  }
}

TEST(Distances, EqualTreeagreesSeriesOnRandomTrees) {
  std::mt19937_64 g(11);
  for (int round = 0; round < 200; ++round) {
    const auto languages = static_cast<uint32_t>(2 + g() % 99);
    const auto nodes = static_cast<int32_t>(1 + g() % 60);
    TreeBranches t;
    for (int32_t a = 0; a < nodes; ++a) {
      // A parent is drawn from the lower numbers, which makes node 0 the single root and rules out
      // cycles.
      t.nodeParent.push_back(a == 0 ? -1 : static_cast<int32_t>(g() % static_cast<uint64_t>(a)));
      t.nodeLength.push_back(randomLength(g));
    }
    for (uint32_t L = 0; L < languages; ++L) {
      const bool missing = g() % 10 == 0;
      t.leafParent.push_back(missing ? -1
                                     : static_cast<int32_t>(g() % static_cast<uint64_t>(nodes)));
      t.leafLength.push_back(missing ? 0.0f : randomLength(g));
    }
    const std::optional<std::vector<float>> mine = treeDistances(t);
    ASSERT_TRUE(mine);
    auto matrix = std::make_unique<DistanceMatrix>();
    auto pairs = std::make_unique<PairSeries>();
    buildPairSeriesReference(static_cast<int32_t>(languages), *matrix, *indexOf(t), *pairs);
    ASSERT_EQ(mine->size(), static_cast<std::size_t>(pairs->NPAIR));
    for (std::size_t k = 0; k < mine->size(); ++k) {
      // Bits are compared, not values, so 0 and -0 would count as different. The reference series
      // starts at 1, hence k + 1.
      ASSERT_EQ(std::bit_cast<uint32_t>((*mine)[k]),
                std::bit_cast<uint32_t>(pairs->treeDist[k + 1]))
          << "round " << round << " entry " << k;
    }
  }
}

TEST(Distances, AddsInTreeagreesOrder) {
  // Language 0 hangs from the root with 2^24, language 1 from node 1 with
  // 1.0, node 1 has 1.0: 2^24 + 1 + 1 in single precision stays 2^24.
  TreeBranches t{{-1, 0}, {0.0f, 1.0f}, {0, 1}, {16777216.0f, 1.0f}};
  EXPECT_EQ((*treeDistances(t))[0], 16777216.0f);
}

TEST(Distances, ALanguageWithoutALeafTakesThePathToTheRoot) {
  TreeBranches t{{-1, 0}, {5.0f, 1.0f}, {1, -1}, {2.0f, 0.0f}};
  EXPECT_EQ((*treeDistances(t))[0], 8.0f);  // 0 + 2, then node 0 (5), node 1 (1)
}

TEST(Distances, OverflowIsReported) {
  // 3e38 + 3e38 is 6e38, past the largest float of about 3.4e38.
  TreeBranches t{{-1}, {0.0f}, {0, 0}, {3e38f, 3e38f}};
  EXPECT_FALSE(treeDistances(t));
}

// The digit-by-digit reading against treeagree's own reader.
TEST(Distances, BranchLengthsReadAsTreeagreeReadsThem) {
  auto text = std::make_unique<TreeText>();
  auto check = [&](const std::string& digits) {
    std::memset(text->text, ' ', sizeof text->text);
    std::memcpy(&text->text[1], digits.data(), digits.size());
    // The comma ends the number, and LAST counts it as part of the text.
    text->text[digits.size() + 1] = ',';
    text->LAST = static_cast<int32_t>(digits.size() + 1);
    int32_t pos = 1;
    const float expected = readBranchLength(*text, pos);
    const std::optional<float> mine = branchLengthValue(digits);
    ASSERT_TRUE(mine) << digits;
    EXPECT_EQ(std::bit_cast<uint32_t>(*mine), std::bit_cast<uint32_t>(expected)) << digits;
  };
  for (const char* s :
       {"0", "0.05", "0.9", "0.01", "12", "3.", ".5", "1.2", "123456789012345678901",
        "0.000000000000000000000000000000000000000000001234",
        "99999999999999999999999999999999999999.5"}) {
    check(s);
  }
  std::mt19937_64 g(3);
  for (int k = 0; k < 2000; ++k) {
    std::string s = std::to_string(g() % 100000);
    s += ".";
    // Up to 45 fraction digits, far more than a float can hold, so rounding is tested too.
    const int fraction = static_cast<int>(g() % 46);
    for (int d = 0; d < fraction; ++d) s += static_cast<char>('0' + g() % 10);
    check(s);
  }
  EXPECT_FALSE(branchLengthValue(std::string(40, '9')));
}

}  // namespace
}  // namespace treeagree::stats
