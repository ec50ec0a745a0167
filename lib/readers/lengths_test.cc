/*
 * Runs applyLengthOptions on one small tree, first zeroing negative lengths, then setting unit
 * lengths, and compares the tree's shape and the warnings.
 */
#include "readers/lengths.h"

#include <gtest/gtest.h>

#include "readers/test_trees.h"

namespace treeagree::readers {
namespace {

using testing::shape;

TEST(ApplyLengthOptions, SetsLengthsAndTellsTheNegativeOnesSetToZero) {
  const SourceText source("t", "((A:-0.5,B):0.5,C:-1e-3):7;");
  Tree tree = readNewick(source);
  LengthOptions zero;
  zero.negative = NegativeLengths::kZero;
  Diagnostics d;
  applyLengthOptions(source, tree, zero, d);
  EXPECT_EQ(shape(tree), "(:7 (:0.5 A:0 B C:0");
  EXPECT_EQ(d.text(), "t:1:5: warning: 2 negative branch lengths are set to 0 (--negative-lengths "
                      "zero); the first is here\n");
  // Applied to the tree as changed above: B, still without a length, now gets 1, and the root
  // loses its 7.
  LengthOptions unit;
  unit.unitLengths = true;
  Diagnostics none;
  applyLengthOptions(source, tree, unit, none);
  EXPECT_EQ(shape(tree), "( (:1 A:1 B:1 C:1");
  EXPECT_EQ(none.text(), "");
}

}  // namespace
}  // namespace treeagree::readers
