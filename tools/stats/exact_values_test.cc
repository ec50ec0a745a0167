/*
 * Tests exactTreeValues on trees whose path sums are known exactly. fourLeaves builds a fixed tree
 * for the worked cases, one for equal sums that must tie and one for lengths too far apart for
 * fixed point. The random test recomputes each pair's path in whole thousandths by walking both
 * leaves up to the root. Results are compared with no tolerance, since exact sums are what is
 * promised.
 */
#include "exact_values.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/engine.h"

namespace treeagree::stats {
namespace {

using engine::pairIndex;

readers::Decimal decimal(const char* text) { return *readers::parseDecimal(text); }

// ((a:0.1,b:0.2):0.3,(c:0.15,d:0.15):0.35): its exact paths, with one tie
// that a sum of doubles in path order breaks: a-c is 0.1 + 0.3 + 0.35 + 0.15
// and b-d is 0.2 + 0.3 + 0.35 + 0.15, both sums of the same kind.
TreeBranches fourLeaves(const char* la, const char* lb, const char* lc, const char* ld,
                    const char* left, const char* right) {
  // Node 0 is the root, node 1 holds a and b, node 2 holds c and d. The single-precision lengths
  // stay 0 because exactTreeValues reads the decimals.
  TreeBranches t;
  t.nodeParent = {-1, 0, 0};
  t.nodeLength = {0, 0, 0};
  t.nodeDecimal = {readers::Decimal{}, decimal(left), decimal(right)};
  t.leafParent = {1, 1, 2, 2};
  t.leafLength = {0, 0, 0, 0};
  t.leafDecimal = {decimal(la), decimal(lb), decimal(lc), decimal(ld)};
  return t;
}

TEST(ExactValues, PathsAreExactSumsSoEqualSumsTie) {
  // 0.1 + 0.2 and 0.3 + 0.0 differ in doubles summed in order (0.30000000000000004).
  const TreeBranches t = fourLeaves("0.1", "0.2", "0.3", "0", "1.5", "1.5");
  // One fraction digit is the most any length has, so the sums are in tenths: a-b is 1 + 2 = 3,
  // then 3 / 10, which is the double 0.3.
  const std::vector<double> d = exactTreeValues(t);
  EXPECT_EQ(d[pairIndex(1, 0)], 0.3);  // a-b: 0.1 + 0.2
  EXPECT_EQ(d[pairIndex(3, 2)], 0.3);  // c-d: 0.3 + 0
  EXPECT_EQ(d[pairIndex(2, 0)], 3.4);  // a-c: 0.1 + 1.5 + 1.5 + 0.3
  EXPECT_EQ(d[pairIndex(3, 1)], 3.2);
  EXPECT_EQ(d[pairIndex(2, 1)], 3.5);
  EXPECT_EQ(d[pairIndex(3, 0)], 3.1);
}

TEST(ExactValues, EveryPairOfARandomTreeAgainstItsPathByHand) {
  std::mt19937_64 g(7);
  for (int round = 0; round < 50; ++round) {
    const auto n = static_cast<uint32_t>(2 + g() % 20);
    const auto nodes = static_cast<int32_t>(1 + g() % 12);
    TreeBranches t;
    // Lengths in whole thousandths, so the exact sums are integers / 1000.
    std::vector<int64_t> nodeUnits, leafUnits;
    for (int32_t a = 0; a < nodes; ++a) {
      t.nodeParent.push_back(a == 0 ? -1 : static_cast<int32_t>(g() % static_cast<uint64_t>(a)));
      nodeUnits.push_back(static_cast<int64_t>(g() % 3000));
      t.nodeDecimal.push_back(decimal((std::to_string(nodeUnits.back()) + "e-3").c_str()));
    }
    for (uint32_t L = 0; L < n; ++L) {
      t.leafParent.push_back(static_cast<int32_t>(g() % static_cast<uint64_t>(nodes)));
      leafUnits.push_back(static_cast<int64_t>(g() % 3000));
      t.leafDecimal.push_back(decimal((std::to_string(leafUnits.back()) + "e-3").c_str()));
    }
    t.nodeLength.assign(nodes, 0);
    t.leafLength.assign(n, 0);
    const std::vector<double> d = exactTreeValues(t);
    const auto up = [&](uint32_t L) {  // the nodes above L, nearest first
      std::vector<int32_t> chain;
      for (int32_t a = t.leafParent[L]; a >= 0; a = t.nodeParent[a]) chain.push_back(a);
      return chain;
    };
    for (uint32_t i = 1; i < n; ++i) {
      for (uint32_t j = 0; j < i; ++j) {
        std::vector<int32_t> ci = up(i), cj = up(j);
        // Shared ancestors are dropped from the root end, including the node where the paths meet,
        // whose own branch lies above the path. The root's random length therefore must not show
        // in any distance.
        while (!ci.empty() && !cj.empty() && ci.back() == cj.back()) {
          ci.pop_back();
          cj.pop_back();
        }
        int64_t units = leafUnits[i] + leafUnits[j];
        for (int32_t a : ci) units += nodeUnits[a];
        for (int32_t a : cj) units += nodeUnits[a];
        // Equality holds even if the code scales by less than 1000: 150 / 100 and 1500 / 1000 are
        // the same quotient and round to the same double.
        EXPECT_EQ(d[pairIndex(i, j)], static_cast<double>(units) / 1000.0)
            << "round " << round << " pair " << i << "," << j;
      }
    }
  }
}

TEST(ExactValues, LengthsBeyondFixedPointAreSummedAsDoubles) {
  // 1e30 and 1e-30 need 61 digits side by side.
  const TreeBranches t = fourLeaves("1e30", "1e-30", "1", "1", "0", "0");
  const std::vector<double> d = exactTreeValues(t);
  // 1e-30 is far below the spacing of doubles near 1e30, so the sum stays 1e30.
  EXPECT_EQ(d[pairIndex(1, 0)], 1e30);
  EXPECT_EQ(d[pairIndex(3, 2)], 2.0);
}

}  // namespace
}  // namespace treeagree::stats
