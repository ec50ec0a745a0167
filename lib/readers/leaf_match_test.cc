/*
 * Checks refuseUnmatchedLeaves from text to result: a small CSV matrix and a Newick tree are read,
 * the leaves are matched, and both the language per node and the exact diagnostics are compared.
 * One table covers plain matches and the separate refusals; a second test covers a label that fits
 * two languages.
 */
#include "readers/leaf_match.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "readers/matrix.h"

namespace treeagree::readers {
namespace {

TEST(RefuseUnmatchedLeaves, GivesEachLeafItsLanguageOrSaysWhyNot) {
  const struct {
    const char* tree;
    // Nodes are numbered in the order their text begins: "(Old_Irish,(B,C));" gives the root 0,
    // Old_Irish 1, the inner node 2, B 3 and C 4.
    NodeLanguages languageOf;  // per node
    const char* messages;
  } cases[] = {
      {"(Old_Irish,(B,C));", {{}, 0, {}, 1, 2}, ""},
      {"(A,(B,B));",
       {{}, {}, {}, 1, {}},
       "t:1:2: error: the leaf 'A' has no row in the matrix; --prune leaves such leaves out\n"
       "t:1:7: error: the language 'B' is in the tree twice (first at line 1, column 5)\n"},
      {"(,B,C);", {{}, {}, 1, 2}, "t:1:2: error: a leaf without a name\n"},
      {"(B,C);",
       {{}, 1, 2},
       "m:1:2: error: the language 'Old Irish' is not in the tree (treeagree would take its "
       "distance to each other language as that language's whole path to the root); --prune "
       "leaves it out\n"},
  };
  const SourceText matrixSource("m", ",Old Irish,B,C\nOld Irish\nB,1\nC,1,1\n");
  const Matrix matrix = readMatrix(matrixSource, MatrixFormat::kCsv);
  for (const auto& c : cases) {
    const SourceText treeSource("t", c.tree);
    // Fresh for each case, since an error left by an earlier one would suppress the report of
    // languages that no leaf names.
    Diagnostics d;
    EXPECT_EQ(refuseUnmatchedLeaves(matrixSource, matrix, treeSource, readNewick(treeSource), d),
              c.languageOf)
        << c.tree;
    EXPECT_EQ(d.text(), c.messages) << c.tree;
  }
}

TEST(RefuseUnmatchedLeaves, RefusesALeafThatCouldBeTwoLanguages) {
  const SourceText matrixSource("m", ",A B_C,A_B C\nA B_C,,1\nA_B C,1,\n");
  const Matrix matrix = readMatrix(matrixSource, MatrixFormat::kCsv);
  const SourceText treeSource("t", "('A B C','A B_C');");
  Diagnostics d;
  const NodeLanguages languageOf =
      refuseUnmatchedLeaves(matrixSource, matrix, treeSource, readNewick(treeSource), d);
  // The second label equals 'A B_C' exactly, so it gets language 0; 'A_B C' goes unreported
  // because there is an error already.
  EXPECT_EQ(languageOf, (NodeLanguages{{}, {}, 0}));
  EXPECT_EQ(d.text(),
            "t:1:2: error: the leaf 'A B C' could be 'A B_C' or 'A_B C', which differ "
            "only in underscores and blanks\n");
}

}  // namespace
}  // namespace treeagree::readers
