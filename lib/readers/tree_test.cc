/*
 * Checks the tree that readNewick builds from short texts: its shape, branch lengths and labels.
 * Nodes are addressed by preorder index with the root at 0, so each test finds a node by its place
 * in the text. The later tests parse first, then overwrite lengths or labels and read them back.
 */
#include "readers/tree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "readers/decimal.h"
#include "readers/newick.h"
#include "readers/source.h"

namespace treeagree::readers {
namespace {

TEST(Tree, KnowsEachNodesChildrenParentAndDepthFromItsSubtreeEnds) {
  const Tree tree = readNewick(SourceText("t", "((A,B,(C)),D,());"));
  // Preorder: 0 ( 1 ( 2 A 3 B 4 ( 5 C 6 D 7 ( 8 the empty leaf
  ASSERT_EQ(tree.size(), 9u);
  // A subtree's end is one past its last node: node 1 covers 1 to 5 and ends at 6, the leaf A at 2
  // ends at 3.
  std::string ends, counts;
  for (std::size_t k = 0; k < tree.size(); ++k) {
    ends += std::to_string(tree.subtreeEnd(k)) + " ";
    counts += std::to_string(tree.childCount(k)) + " ";
  }
  EXPECT_EQ(ends, "9 6 3 4 6 6 7 9 9 ");
  EXPECT_EQ(counts, "3 3 0 0 1 0 0 1 0 ");
  const std::vector<std::uint32_t> parents{Tree::kNone, 0, 1, 1, 1, 4, 0, 0, 7};
  EXPECT_EQ(tree.parents(), parents);
  const std::vector<std::uint32_t> depths{0, 1, 2, 2, 2, 3, 1, 1, 2};
  EXPECT_EQ(tree.depths(), depths);
  EXPECT_EQ(tree.label(5), "C");
  EXPECT_EQ(tree.label(8), "");
}

TEST(Tree, ASetLengthKeepsItsValueExactlyAndShowsItsOwnText) {
  Tree tree = readNewick(SourceText("t", "(A:0.5370,B:1e2);"));
  ASSERT_TRUE(tree.length(1));
  EXPECT_EQ(tree.length(1)->text, "0.5370");
  // Offsets count from 0: "(", "A" and ":" come before the number.
  EXPECT_EQ(tree.length(1)->offset, 3u);
  // A value whose text does not give it back (a trailing zero) is kept as it
  // stands; one whose text does is not kept twice.
  const Decimal kept{false, "5370", -3};
  tree.setLength(1, kept, "5.37", 3);
  tree.setLength(2, Decimal{false, "1", 0}, "1", 11);
  const std::optional<BranchLength> a = tree.length(1);
  // Reading "5.37" back would give the digits 537, so the next checks fail if the value were
  // rebuilt from the text.
  EXPECT_EQ(a->text, "5.37");
  EXPECT_EQ(a->value.digits, "5370");
  EXPECT_EQ(a->value.exponent, -3);
  EXPECT_EQ(tree.length(2)->text, "1");
  EXPECT_EQ(tree.lengthValue(2)->digits, "1");
  tree.clearLength(2);
  EXPECT_FALSE(tree.hasLength(2));
  EXPECT_FALSE(tree.lengthValue(2));
  EXPECT_FALSE(tree.hasLength(0));
}

TEST(Tree, ASharedLabelIsTheSameText) {
  Tree tree = readNewick(SourceText("t", "(1,2,3);"));
  tree.setLabel(1, "Old Irish");
  tree.shareLabel(2, 1);
  tree.shareLabel(3, 0);  // the root has none
  EXPECT_EQ(tree.label(1), "Old Irish");
  EXPECT_EQ(tree.label(2), "Old Irish");
  // Sharing an empty label also replaces the "3" read from the text.
  EXPECT_EQ(tree.label(3), "");
}

}  // namespace
}  // namespace treeagree::readers
