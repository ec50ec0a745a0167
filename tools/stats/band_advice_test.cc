#include "band_advice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace treeagree::stats {
namespace {

// With --missing pairwise the observed counts cover the complete pairs
// alone; the ties of equal values taken off them must too. The missing
// pairs here all hold one stand-in value, so counting them would take off
// many ties the counts never held.
TEST(TiedByBand, MissingPairsTakeNoPartInTheTiesOfEqualValues) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> value(0, 5);
  std::bernoulli_distribution absent(0.3);
  const std::size_t pairs = 66;  // 12 languages
  std::vector<float> tree(pairs), matrix(pairs), completeTree, completeMatrix;
  std::vector<uint8_t> missing(pairs);
  for (std::size_t k = 0; k < pairs; ++k) {
    tree[k] = static_cast<float>(value(random));
    missing[k] = absent(random) ? 1 : 0;
    matrix[k] = missing[k] != 0 ? -1000.0f : static_cast<float>(value(random));
    if (missing[k] == 0) {
      completeTree.push_back(tree[k]);
      completeMatrix.push_back(matrix[k]);
    }
  }
  const std::size_t complete = completeTree.size();
  int64_t equal = 0;  // the literal count over the complete pairs
  for (std::size_t a = 0; a < complete; ++a)
    for (std::size_t b = a + 1; b < complete; ++b)
      equal += completeTree[a] == completeTree[b] || completeMatrix[a] == completeMatrix[b];

  Agreement observed;  // every pair of pairs tied: enough for the warning
  observed.pairsOfPairs = complete * (complete - 1) / 2;
  const auto all = static_cast<int64_t>(observed.pairsOfPairs);
  EXPECT_EQ(tiedByBand(tree, matrix, observed, missing), all - equal);
  EXPECT_EQ(tiedByBand(completeTree, completeMatrix, observed), all - equal);
}

}  // namespace
}  // namespace treeagree::stats
