/*
 * Checks readNewick both ways: good text against the tree it gives, bad text against the error it
 * throws. render() turns a Tree back into text, so that whole trees are compared as strings.
 * Further tests look at what that text leaves out, the place and depth of each node, and at a tree
 * nested 100,000 deep. Malformed texts are paired with the line, column and message of their
 * InputError.
 */
#include "readers/newick.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace treeagree::readers {
namespace {

// The tree as the reader holds it: leaves by label, "<label>" around a
// label that holds a blank or is empty, lengths as written, internal labels
// gone.
std::string render(const Tree& tree, std::size_t k = 0) {
  std::string out;
  if (tree.isLeaf(k)) {
    const std::string_view label = tree.label(k);
    // An empty label holds no blank to find, so it is asked for separately; the angle brackets
    // make the unnamed leaf of (,A) visible as <>.
    const bool plain = label.find(' ') == std::string::npos && !label.empty();
    if (!plain) out += '<';
    out += label;
    if (!plain) out += '>';
  } else {
    out += '(';
    // Nodes lie in preorder: the first child of k is k + 1, and the next begins where the subtree
    // of the one before ends. In ((A,B),C) the root is 0, the inner node 1, A 2, B 3 and C 4, so
    // the root's children are 1 and subtreeEnd(1) = 4.
    for (std::size_t c = k + 1; c < tree.subtreeEnd(k); c = tree.subtreeEnd(c)) {
      if (c > k + 1) out += ',';
      out += render(tree, c);
    }
    out += ')';
  }
  if (tree.hasLength(k)) {
    out += ':';
    // The text and not a number: 5E+2 has to come back as 5E+2, not as 500.
    out += tree.length(k)->text;
  }
  return out;
}

// The expected trees are in the notation of render(), which is not Newick: quotes are gone, so the
// label a,b:c;()[] stands bare.
TEST(ReadNewick, ReadsGeneralNewick) {
  const struct {
    const char* what;
    const char* text;
    const char* tree;
  } cases[] = {
      {"the strict notation", "((A:1.0,B:2.0):0.5,(C:1.0,D:3.0):1.0);",
       "((A:1.0,B:2.0):0.5,(C:1.0,D:3.0):1.0)"},
      {"whitespace and line breaks between any tokens",
       " ( ( A : 1.0 ,\r\n B\t:2.0 )\n:\n0.5 , C:1 ) ;\n", "((A:1.0,B:2.0):0.5,C:1)"},
      {"quoted labels with a doubled quote", "('Old Irish':1,'O''Brien':2,'a,b:c;()[]':3);",
       "(<Old Irish>:1,O'Brien:2,a,b:c;()[]:3)"},
      {"an underscore in an unquoted label is a blank, in a quoted one not",
       "(Old_Irish:1,'Old_Irish':2);", "(<Old Irish>:1,Old_Irish:2)"},
      {"comments anywhere, nested too", "[&R] ([x]A[&&NHX:S=1]:[y]1,B:2[a [b] c])[z];[end]",
       "(A:1,B:2)"},
      {"internal labels and support values", "((A:1,B:2)95:0.5,(C:1,D:1)'node x':0.25)root;",
       "((A:1,B:2):0.5,(C:1,D:1):0.25)"},
      {"scientific notation", "(A:1.2e-3,B:5E+2,C:-0.5,D:+.5);", "(A:1.2e-3,B:5E+2,C:-0.5,D:+.5)"},
      {"missing lengths and a root length", "((A,B),C:1):0.75;", "((A,B),C:1):0.75"},
      {"an unnamed leaf and a node with one child", "((,A));", "((<>,A))"},
      {"a leaf for a tree", "A:1;", "A:1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      EXPECT_EQ(render(readNewick(SourceText("t", c.text))), c.tree);
    } catch (const InputError& e) {
      // Caught inside the loop, so that a text the reader refuses fails its own case and the cases
      // after it still run.
      ADD_FAILURE() << e.message;
    }
  }
}

TEST(ReadNewick, NumbersInternalNodesInTheOrderOfTheirParenthesesAndKnowsTheirDepth) {
  // Kept in a variable, since position() is asked of it after the tree is read.
  SourceText source("t", "((A:1,B:1):1,\n  (C:1,(D:1,E:1):1):1);");
  Tree tree = readNewick(source);
  std::string seen;
  const std::vector<std::uint32_t> depth = tree.depths();
  for (std::size_t k = 0; k < tree.size(); ++k) {
    SourceText::Position at = source.position(tree.offset(k));
    // Writes label@line:column/depth, with () for an internal node, whose offset is that of its
    // '('. The node that holds D and E gives ()@2:8/2: it follows two blanks and "(C:1,", and lies
    // two steps below the root.
    seen += (tree.isLeaf(k) ? std::string(tree.label(k)) : "()") + "@" + std::to_string(at.line) +
            ":" + std::to_string(at.column) + "/" + std::to_string(depth[k]) + " ";
  }
  EXPECT_EQ(seen, "()@1:1/0 ()@1:2/1 A@1:3/2 B@1:7/2 ()@2:3/1 C@2:4/2 ()@2:8/2 D@2:9/3 E@2:13/3 ");
}

TEST(ReadNewick, ReportsWhereTheTextLeavesNewick) {
  const struct {
    const char* text;
    const char* message;  // "line:column: text"
  } cases[] = {
      {"", "1:1: the tree file holds no tree"},
      {" \n[only a comment]\n", "3:1: the tree file holds no tree"},
      {"#NEXUS\nbegin trees;\n",
       "1:1: this is a NEXUS file; give the tree itself in Newick notation, from its first '(' "
       "to its ';'"},
      {"(A:1,B:2)", "1:10: the tree does not end with ';'"},
      {"((A:1,B:2);", "1:11: ';' with 1 '(' not closed"},
      {"((A:1,B:2)", "1:11: the tree ends with 1 '(' not closed"},
      {"(A:1,B:2));", "1:10: ')' without a matching '('"},
      {"(A:1),B:2;", "1:6: ',' outside all parentheses"},
      {"(A:,B:2);", "1:4: ':' is not followed by a branch length"},
      {"(A:1.2.3,B:2);", "1:4: '1.2.3' is not a branch length"},
      {"(A:1e-3x,B:2);", "1:4: '1e-3x' is not a branch length"},
      {"(Old Irish:1,B:2);",
       "1:6: unexpected 'Irish' after the label 'Old'; a label that holds blanks is written in "
       "quotes"},
      {"(A:1 B:2);", "1:6: unexpected 'B'; expected ',', ')' or ';'"},
      {"(A(B:1));", "1:3: unexpected '('; expected ',', ')' or ';'"},
      {"('Old Irish:1,B:2);", "1:2: a quoted label is not closed"},
      {"(A[unclosed:1,B:2);", "1:3: a comment '[' is not closed by ']'"},
      {"(A:1,B:2);\n(A:2,B:1);\n", "2:1: text after the ';' that ends the tree (one tree is read)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SourceText source("t", c.text);
    try {
      readNewick(source);
      // Reached when the reader accepts the text, which is a failure for each of these cases.
      ADD_FAILURE() << "no error";
    } catch (const InputError& e) {
      // An error at the end of the text lies one past its last byte: (A:1,B:2) has 9 characters,
      // and its missing ';' is reported at 1:10.
      SourceText::Position p = source.position(e.offset);
      EXPECT_EQ(std::to_string(p.line) + ":" + std::to_string(p.column) + ": " + e.message,
                c.message);
    }
  }
}

TEST(ReadNewick, ReadsNestingOfAnyDepthWithoutRecursion) {
  const std::size_t depth = 100000;
  std::string text(depth, '(');
  text += "A:1";
  for (std::size_t k = 0; k < depth; ++k) text += "):1";
  text += ";";
  Tree tree = readNewick(SourceText("t", text));
  // Each '(' holds a single child, so the tree is a chain of 100,000 internal nodes with one leaf
  // at its end. The leaf comes last in preorder, and its depth is the number of parentheses.
  // render() would recurse once a level here, so the test asks for size and depth alone.
  ASSERT_EQ(tree.size(), depth + 1);
  EXPECT_EQ(tree.depths().back(), depth);
}

}  // namespace
}  // namespace treeagree::readers
