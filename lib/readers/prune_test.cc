/*
 * Checks pruning on small trees written as Newick and compared through their printed shape. The
 * PruneTree tests call the tree functions directly, with masks built by label or with folding
 * alone. The Prune tests run the whole chain instead, from reading a matrix through matchLeaves
 * and the masks to the exact wording of the warnings.
 */
#include "readers/prune.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/leaf_match.h"
#include "readers/matrix.h"
#include "readers/test_trees.h"

namespace treeagree::readers {
namespace {

using testing::parsed;
using testing::shape;

// The cases cover a fold below the root, a root that folds away, lengths summed over two folds,
// one and two missing lengths, and a mask that drops nothing. When C and D go, the root is left
// with one child, whose 0.5 vanishes with it.
TEST(PruneTree, KeepsEveryPathBetweenKeptLeavesToTheLastDigit) {
  const struct {
    std::string tree;
    std::vector<std::string> drop;
    std::string pruned;
  } cases[] = {
      {"((A:1,B:2):0.5,(C:1,D:3):1);", {"B"}, "( A:1.5 (:1 C:1 D:3"},
      {"((A:1,B:2):0.5,(C:1,D:3):1);", {"C", "D"}, "( A:1 B:2"},
      {"(((A:0.1,X:1):0.02,Y:1):0.003,B:1);", {"X", "Y"}, "( A:0.123 B:1"},
      {"((A:1,X):0.5,B);", {"X"}, "( A:1.5 B"},
      {"((A,X),B);", {"X"}, "( A B"},
      {"(A:1,B:1,C:1);", {}, "( A:1 B:1 C:1"},
  };
  for (const auto& c : cases) {
    Tree tree = parsed(c.tree);
    std::vector<bool> keep(tree.size(), true);
    for (std::size_t k = 0; k < tree.size(); ++k) {
      for (const std::string& label : c.drop) {
        // The label alone is not enough: an internal node may carry one too, and the mask is about
        // leaves.
        if (tree.label(k) == label && tree.isLeaf(k)) keep[k] = false;
      }
    }
    // Holds because each label to drop occurs on exactly one leaf of its tree.
    EXPECT_EQ(pruneTree(tree, keep).size(), c.drop.size());
    EXPECT_EQ(shape(tree), c.pruned) << c.tree;
    // The pruned tree's nesting is whole: its children's subtrees fill each
    // internal node's subtree exactly.
    ASSERT_FALSE(tree.empty());
    EXPECT_EQ(tree.subtreeEnd(0), tree.size());
    for (std::size_t k = 0; k < tree.size(); ++k) {
      std::size_t child = k + 1;
      while (child < tree.subtreeEnd(k)) child = tree.subtreeEnd(child);
      EXPECT_EQ(child, tree.subtreeEnd(k)) << c.tree;
    }
  }
}

// A classification's groups of one member: folded, lengths added exactly,
// the root's own length dropped with the root it folds into.
TEST(PruneTree, FoldsNodesWithOneChild) {
  // In the first case the root and the group around A fold: A gets 0.1 + 0.02 = 0.12, while 0.003
  // belongs to the new root and is dropped. In the second, the three nested groups around A fold
  // and the pair B, C stays.
  const struct {
    std::string tree;
    std::size_t folded;
    std::string shape;
  } cases[] = {
      {"(((A:0.1):0.02,(B:1,C:2):0.5):0.003);", 2, "( A:0.12 (:0.5 B:1 C:2"},
      {"((((A))),(B,C));", 3, "( A ( B C"},
      {"(A:1,B:1);", 0, "( A:1 B:1"},
  };
  for (const auto& c : cases) {
    Tree tree = parsed(c.tree);
    EXPECT_EQ(singleChildNodes(tree), c.folded) << c.tree;
    EXPECT_EQ(foldSingleChildNodes(tree), c.folded) << c.tree;
    EXPECT_EQ(shape(tree), c.shape) << c.tree;
    // One call has to fold chains completely, leaving nothing for a second.
    EXPECT_EQ(singleChildNodes(tree), 0u) << c.tree;
  }
}

// A tree of a million leaves the matrix lacks says so in one short line:
// the first names, then how many more.
TEST(Prune, NamesTheFirstOfManyLeavesLeftOutThenCountsTheRest) {
  const SourceText matrixSource("m", ",A,B\nA\nB,1\n");
  Matrix matrix = readMatrix(matrixSource, MatrixFormat::kCsv);
  std::string newick = "(A:1,B:1";
  // None of x1 to x25 is in the matrix, while A and B are, so 25 leaves go.
  for (int k = 1; k <= 25; ++k) newick += ",x" + std::to_string(k) + ":1";
  Tree tree = parsed(newick + ");");
  const LeafMatch match = matchLeaves(matrix, tree);
  Diagnostics d;
  leaveOutLeaves("t", tree, leavesInMatrix(match, tree), d);
  std::string names;
  // The warning spells out 20 names, which leaves 25 - 20 = 5 for the count at its end.
  for (int k = 1; k <= 20; ++k) names += (k == 1 ? "'x" : ", 'x") + std::to_string(k) + "'";
  EXPECT_EQ(d.text(), "t: warning: --prune leaves out 25 leaves that the matrix lacks: " + names +
                          " and 5 more\n");
}

TEST(Prune, LeavesOutWhatTheTreeAndTheMatrixDoNotShareAndSaysWhat) {
  const SourceText matrixSource("m", ",A,B,C_D,C D,Gone\nA\nB,1\nC_D,1,1\nC D,1,1,1\nGone,1,1,1,1\n");
  Matrix matrix = readMatrix(matrixSource, MatrixFormat::kCsv);
  // 'C D' and 'C_D' each match a language exactly. 'C-D' matches none, since a hyphen is not
  // treated as a blank, and the leaf without a name is kept for later checks.
  Tree tree = parsed("((A:1,X:2):1,(B:1,'C D':1,'C_D':1,'C-D':1,:1):1);");
  const LeafMatch match = matchLeaves(matrix, tree);
  Diagnostics d;
  // Pruning the matrix first does no harm to the leaf mask made from the same match, which asks
  // just whether a leaf has a language.
  leaveOutLanguages("m", matrix, languagesInTree(match, matrix.languages.size()), d);
  leaveOutLeaves("t", tree, leavesInMatrix(match, tree), d);
  EXPECT_EQ(d.text(),
            "m: warning: --prune leaves out 1 language that the tree lacks: 'Gone'\n"
            "t: warning: --prune leaves out 2 leaves that the matrix lacks: 'X', 'C-D'\n");
  EXPECT_EQ(matrix.languages.size(), 4u);
  // With X gone its group folds into A, giving 1 + 1 = 2.
  EXPECT_EQ(shape(tree), "( A:2 (:1 B:1 C D:1 C_D:1 :1");
  Diagnostics none;
  // A mask that keeps all four languages must stay silent.
  leaveOutLanguages("m", matrix, std::vector<bool>(4, true), none);
  EXPECT_EQ(none.text(), "");
}

}  // namespace
}  // namespace treeagree::readers
