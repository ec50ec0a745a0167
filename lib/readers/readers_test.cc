#include "readers/readers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace treeagree::readers {
namespace {

// The leaves of a tree with their lengths, in the order of the text:
// "A:1 B:2 ...", and per internal node "(" and its length when it has one.
std::string shape(const Tree& tree) {
  std::string out;
  for (const TreeNode& node : tree.nodes) {
    if (!out.empty()) out += ' ';
    out += node.isLeaf() ? node.label : "(";
    if (node.length) out += ":" + node.length->text;
  }
  return out;
}

struct Read {
  std::vector<std::string> names;
  std::vector<std::string> shapes;
  std::string error;  // "line:column: message"
};

Read readAll(const std::string& text, TreeReaderOptions options = {}) {
  Read r;
  TreeFileReader reader("t", memoryByteSource(text), options);
  try {
    while (std::optional<TreeEntry> entry = reader.next()) {
      r.names.push_back(std::to_string(entry->index) + "=" + entry->name);
      r.shapes.push_back(shape(entry->tree));
    }
  } catch (const FileError& e) {
    r.error = std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message;
  }
  return r;
}

TEST(TreeFileReader, ReadsEveryTreeOfANewickFileOneAtATime) {
  Read r = readAll("\xEF\xBB\xBF(A:1,B:2);\r\n[&R] (A:3,'B c':4)x:0;\n\n(A,B);");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.names, (std::vector<std::string>{"1=", "2=", "3="}));
  EXPECT_EQ(r.shapes, (std::vector<std::string>{"( A:1 B:2", "(:0 A:3 B c:4", "( A B"}));
}

TEST(TreeFileReader, ReadsNexusTreesWithTranslateAndTaxa) {
  const std::string nexus =
      "#NEXUS\n"
      "[written by hand]\n"
      "BEGIN TAXA;\n  DIMENSIONS NTAX=3;\n  TAXLABELS Old_Irish 'Welsh' Breton;\nEND;\n"
      "begin characters; matrix A 0101; end;\n"
      "BEGIN TREES;\n"
      "  TRANSLATE 1 Old_Irish, 2 'Welsh', 3 Breton;\n"
      "  TREE tree_1 = [&R] ((1:0.5,2:1e-1):2,3:1);\n"
      "  tree * 'second one' = [&U] ((2,3),1);\n"
      "END;\n"
      "begin trees;\n  tree plain = ((1:1,2:1):1,3:2);\nend;\n";
  Read r = readAll(nexus);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.names, (std::vector<std::string>{"1=tree 1", "2=second one", "3=plain"}));
  EXPECT_EQ(r.shapes, (std::vector<std::string>{"( (:2 Old Irish:0.5 Welsh:1e-1 Breton:1",
                                                "( ( Welsh Breton Old Irish",
                                                // A later block without TRANSLATE numbers
                                                // its leaves by the TAXA block.
                                                "( (:1 Old Irish:1 Welsh:1 Breton:2"}));
}

TEST(TreeFileReader, ReadsTheAnnotationsOfBeastAndMrBayes) {
  const std::string nexus =
      "#NEXUS\r\nBegin trees;\r\n\tTranslate\r\n\t\t1 'Old Irish',\r\n\t\t2 Welsh,\r\n"
      "\t\t3 Breton\r\n\t\t;\r\n"
      "tree STATE_0 [&lnP=-1234.5,posterior=-1200] = [&R] ((1[&rate=1.0]:12.5[&length=1],"
      "2[&rate=0.9]:1.25E1):3[&height_95%_HPD={1,2}],3:15.5);\r\n"
      "   tree con_50_majrule = [&U] ((1:0.1[&prob=1.0e+00],2:0.2)[&prob=0.9]:0.3,3:0.4);\r\n"
      "End;\r\n";
  Read r = readAll(nexus);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.names, (std::vector<std::string>{"1=STATE 0", "2=con 50 majrule"}));
  EXPECT_EQ(r.shapes, (std::vector<std::string>{"( (:3 Old Irish:12.5 Welsh:1.25E1 Breton:15.5",
                                                "( (:0.3 Old Irish:0.1 Welsh:0.2 Breton:0.4"}));
}

TEST(TreeFileReader, ReadsApesUnquotedNamesWithBlanksInTranslate) {
  // R's write.nexus writes each pair on its own line, the name unquoted.
  const std::string nexus =
      "#NEXUS\nBEGIN TREES;\n\tTRANSLATE\n\t\t1\tOld Norse,\n\t\t2\tOld  High German,\n"
      "\t\t3\tProto_Germanic,\n\t\t4\t'Middle Dutch'\n\t;\n"
      "\tTREE * UNTITLED = [&R] ((1:1,2:2):3,3:4);\nEND;\n";
  Read r = readAll(nexus);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.shapes, (std::vector<std::string>{"( (:3 Old Norse:1 Old  High German:2 Proto "
                                                "Germanic:4"}));
}

TEST(TreeFileReader, ReadsTreesThatCrossTheReadWindow) {
  std::string text;
  std::string big = "(A:1";
  while (big.size() < 200000) big += ",B:0.25";
  big += ");\n";
  for (int k = 0; k < 3; ++k) text += big;
  Read r = readAll(text);
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(r.shapes.size(), 3u);
  EXPECT_EQ(r.shapes[0], r.shapes[2]);
}

TEST(TreeFileReader, PointsItsErrorsIntoTheWholeFile) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "1:1: the tree file holds no tree"},
      {"  \n\n", "3:1: the tree file holds no tree"},
      {"(A:1,B:2);\n(A:1,B:x);\n", "2:8: 'x' is not a branch length"},
      {"(A:1,B:2);\n  (A:1,B:2)\n", "3:1: the tree does not end with ';'"},
      {"#NEXUS\nbegin trees;\n tree a = (A,B);\n", "4:1: the file ends inside the block 'trees' (no 'END;')"},
      {"#NEXUS\nbegin taxa; taxlabels A B; end;\n", "3:1: the NEXUS file holds no TREES block with a tree"},
      {"#NEXUS\nbegin trees;\n tree a (A,B);\nend;\n",
       "3:2: expected TREE NAME = followed by the tree"},
      {"#NEXUS\nbegin trees;\n translate 1 A, 2;\nend;\n",
       "3:17: TRANSLATE takes pairs of a leaf label and a name, separated by ','"},
      // The words of one name stand on one line, unquoted.
      {"#NEXUS\nbegin trees;\n translate 1 A\n B, 2 C;\nend;\n",
       "4:2: expected ',' between the pairs of TRANSLATE"},
      {"#NEXUS\nbegin trees;\n translate 1 A 'B', 2 C;\nend;\n",
       "3:16: expected ',' between the pairs of TRANSLATE"},
      {"#NEXUS\nbegin trees;\n translate 1 'A' B, 2 C;\nend;\n",
       "3:18: expected ',' between the pairs of TRANSLATE"},
      {"#NEXUS\nbegin trees;\n tree a = (A,B;\nend;\n", "3:15: ';' with 1 '(' not closed"},
      {"#NEXT\n(A,B);", "1:1: the file begins with '#' but not with '#NEXUS'"},
  };
  for (const auto& c : cases) EXPECT_EQ(readAll(c.text).error, c.error) << c.text;
}

TEST(TreeFileReader, StopsAtItsLimitOnAFileWithoutSemicolons) {
  TreeReaderOptions options;
  options.maxTreeBytes = std::size_t{1} << 20;
  Read r = readAll("(A:1,B:2);\n" + std::string(3 << 20, 'x'), options);
  EXPECT_EQ(r.error, "2:1: no ';' ends this tree within 1 MiB; a tree longer than that is not read");
}

// Junk without end: what a reader is given when a user names a disk image.
class EndlessJunk final : public ByteSource {
 public:
  std::size_t read(char* buffer, std::size_t size) override {
    for (std::size_t k = 0; k < size; ++k) buffer[k] = "(x,y"[(served_ + k) % 4];
    served_ += size;
    return size;
  }
  std::size_t served_ = 0;
};

TEST(Readers, RefuseAFileThatWasNotOpened) {
  TreeFileReader reader("t", nullptr);
  EXPECT_THROW(reader.next(), FileError);
}

TEST(Readers, StopAtTheirLimitsOnEndlessInput) {
  TreeReaderOptions options;
  options.maxTreeBytes = std::size_t{1} << 20;
  auto junk = std::make_unique<EndlessJunk>();
  EndlessJunk* served = junk.get();
  TreeFileReader reader("t", std::move(junk), options);
  EXPECT_THROW(reader.next(), FileError);
  EXPECT_LT(served->served_, options.maxTreeBytes + (std::size_t{1} << 17));

  EndlessJunk matrix;
  std::string bytes;
  std::string error;
  EXPECT_FALSE(readAllBytes(matrix, std::size_t{1} << 20, bytes, error));
  EXPECT_LE(bytes.size(), std::size_t{1} << 20);
  EXPECT_EQ(error, "the file is larger than 1 MiB, the most a matrix file may hold");
}

Tree parsed(const std::string& text) {
  TreeFileReader reader("t", memoryByteSource(text));
  return reader.next()->tree;
}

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
    std::vector<bool> keep(tree.nodes.size(), true);
    for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
      for (const std::string& label : c.drop) {
        if (tree.nodes[k].label == label && tree.nodes[k].isLeaf()) keep[k] = false;
      }
    }
    EXPECT_EQ(pruneTree(tree, keep).size(), c.drop.size());
    EXPECT_EQ(shape(tree), c.pruned) << c.tree;
    for (const TreeNode& node : tree.nodes) {
      for (std::size_t child : node.children) EXPECT_EQ(tree.nodes[child].depth, node.depth + 1);
    }
  }
}

std::string text(const Decimal& d) {
  return (d.negative ? "-" : "") + (d.digits.empty() ? "0" : d.digits) + "e" +
         std::to_string(d.exponent);
}

TEST(Decimals, AddAndShiftExactly) {
  const struct {
    const char* a;
    const char* b;
    const char* sum;
  } sums[] = {
      {"0.1", "0.2", "3e-1"},      {"0.999", "0.001", "1e0"},  {"-0.5", "0.25", "-25e-2"},
      {"0.25", "-0.5", "-25e-2"},  {"1e-30", "1", "1000000000000000000000000000001e-30"},
      {"-1", "1", "0e0"},          {"0", "-2.5", "-25e-1"},    {"12", "-3", "9e0"},
  };
  for (const auto& s : sums) {
    EXPECT_EQ(text(addDecimals(*parseDecimal(s.a), *parseDecimal(s.b))), s.sum)
        << s.a << " + " << s.b;
  }
  EXPECT_EQ(parsePowerOfTen("100"), 2);
  EXPECT_EQ(parsePowerOfTen("0.01"), -2);
  EXPECT_EQ(parsePowerOfTen("1"), 0);
  EXPECT_EQ(parsePowerOfTen("1e3"), 3);
  EXPECT_EQ(parsePowerOfTen("20"), std::nullopt);
  EXPECT_EQ(parsePowerOfTen("-10"), std::nullopt);
  EXPECT_EQ(parsePowerOfTen("x"), std::nullopt);
  EXPECT_EQ(text(shifted(*parseDecimal("0.0145"), 2)), "145e-2");
}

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
