#include "readers/lengths.h"

#include <gtest/gtest.h>

#include "readers/test_trees.h"

namespace treeagree::readers {
namespace {

using testing::parsed;
using testing::shape;

TEST(ApplyLengthOptions, CountsAndSetsLengths) {
  Tree tree = parsed("((A:-0.5,B):0.5,C:-1e-3):7;");
  LengthOptions zero;
  zero.negative = NegativeLengths::kZero;
  LengthSummary s = applyLengthOptions(tree, zero);
  EXPECT_EQ(s.branches, 4u);
  EXPECT_EQ(s.missing, 1u);
  EXPECT_EQ(s.negative, 2u);
  EXPECT_EQ(shape(tree), "(:7 (:0.5 A:0 B C:0");
  LengthOptions unit;
  unit.unitLengths = true;
  applyLengthOptions(tree, unit);
  EXPECT_EQ(shape(tree), "( (:1 A:1 B:1 C:1");
}

}  // namespace
}  // namespace treeagree::readers
