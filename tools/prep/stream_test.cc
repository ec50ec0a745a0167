/*
 * Runs matrix and tree texts through the readers and writeStream, and compares what comes out with
 * literal expectations. prepare() is the one way into the code under test; it hands back a
 * Written, in which an absent stream means that writing was refused. The first test pins the whole
 * layout for small inputs, and the second covers a full list of 100 languages and a tree that runs
 * over several lines. The last goes through warnings and refusals, where the exact wording, place
 * and order of the messages count.
 */
#include "stream.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace treeagree::prep {

// The command is built on the shared readers throughout.
using namespace treeagree::readers;
namespace {

// The stream is absent when writeStream refuses the input, and also when a reader throws. The
// messages are filled in either way, so a test can look at warnings and errors alike.
struct Written {
  std::optional<std::string> stream;
  std::string messages;
};

// Reads the two texts as the files m.<ext> and t.nwk and writes the stream.
Written prepare(const std::string& matrix, const std::string& tree) {
  // The detected format also chooses the file name, which the messages repeat: a CSV text is
  // reported as m.csv, all others as m.phy. The expected messages of the cases depend on this.
  const MatrixFormat format = detectMatrixFormat(matrix);
  SourceText matrixSource(format == MatrixFormat::kCsv ? "m.csv" : "m.phy", matrix);
  SourceText treeSource("t.nwk", tree);
  Diagnostics diagnostics;
  Written w;
  try {
    // Both readers throw InputError on text they cannot parse. That is a mistake in the test's own
    // input, so the catch below fails the test; otherwise the absent stream would look like a
    // refusal by writeStream.
    Matrix m = readMatrix(matrixSource, format);
    Tree t = readNewick(treeSource);
    w.stream = writeStream(matrixSource, m, treeSource, t, diagnostics);
  } catch (const InputError& e) {
    ADD_FAILURE() << e.message;
  }
  // Taken after the try block, so the errors of a refused stream are kept too.
  w.messages = diagnostics.text();
  return w;
}

// Pins every byte of the stream. A list record is the number in 5 columns, 3 blanks and the name;
// a record with the number 0 ends the list, and three blank records follow. A matrix row begins
// with 7 blank columns and then gives 7 columns to each value, so '0.25' ends in column 14. In the
// tree, node labels such as 90 and 'x' are gone, names are padded to 10 bytes and exponents are
// written out: 2.5E-2 becomes 0.025.
TEST(WriteStream, WritesTheFixedColumnsAndTheStrictTree) {
  const struct {
    const char* what;
    const char* matrix;
    const char* tree;
    const char* stream;
    const char* messages;
  } cases[] = {
      {"CSV lower triangle, quoted and UTF-8 names, a tree with every Newick feature",
       ",Old Irish,Welsh,\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC,Gothic\n"
       "Old Irish,,,,\n"
       "Welsh,0.25,,,\n"
       "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC,0.5,0.550,,\n"
       "Gothic,0.6,.65,1.2e-1,\n",
       "[&R] (('Old Irish':0.1,Welsh:1.5e-1)90:2.5E-2,\n"
       "  (\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC:3e-1,Gothic)'x':0.05)"
       ":0.01;\n",
       "    1   Old Irish\n"
       "    2   Welsh\n"
       "    3   \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\n"
       "    4   Gothic\n"
       "    0\n"
       "\n\n\n"
       "          0.25\n"
       "           0.5  0.550\n"
       "           0.6   0.65   0.12\n"
       "\n"
       "((Old Irish :0.1,Welsh     :0.15):0.025,(\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD:0.3,"
       "Gothic    :0):0.05):0.01;\n",
       "m.csv:1:18: warning: the name "
       "'\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC' is longer than "
       "treeagree's 10 bytes; it is written as '\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD'\n"
       "t.nwk:2:26: warning: 1 branch has no length and counts as 0; the first is here "
       "(--unit-lengths gives every branch the length 1 instead)\n"},
      {"PHYLIP square, strict names; a prefix of a later name comes first",
       "3\nAna       0 1 2\nAnabel    1 0 3\nOld_Irish 2 3 0\n",
       "((Anabel:1,Ana:2):3,'Old Irish':4);",
       "    1   Ana\n"
       "    2   Anabel\n"
       "    3   Old_Irish\n"
       "    0\n"
       "\n\n\n"
       "           1.0\n"
       "           2.0    3.0\n"
       "\n"
       "((Anabel    :1,Ana       :2):3,Old_Irish :4);\n",
       ""},
      {"one language", "1\nA 0\n", "A;", "    1   A\n    0\n\n\n\n\nA         :0;\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Written w = prepare(c.matrix, c.tree);
    EXPECT_EQ(w.stream.value_or("(none)"), c.stream);
    EXPECT_EQ(w.messages, c.messages);
  }
}

// A lower-triangular PHYLIP file of `n` languages L001, L002, ... and a
// caterpillar tree over them, with lengths in scientific notation.
std::pair<std::string, std::string> caterpillar(int n) {
  // The texts follow from the indices, so the test can state expected values: row 2 holds 3.5e-2,
  // written as 0.035, and leaf 1 has the length 1.125e-3, written as 0.001125. A tree of n leaves
  // has n - 1 internal nodes nested n - 1 deep; at n = 100 that is 99, within the limit of 100 for
  // both.
  std::ostringstream matrix;
  std::ostringstream tree;
  matrix << n << "\n";
  // Pads to three digits. The count of zeros is unsigned, so n must stay at or below 999.
  auto name = [](int i) {
    std::string digits = std::to_string(i);
    return std::string("L").append(3 - digits.size(), '0').append(digits);
  };
  for (int i = 1; i <= n; ++i) {
    matrix << name(i);
    for (int j = 1; j < i; ++j) matrix << " " << (i + j) << ".5e-2";
    matrix << "\n";
  }
  // Each of the first n - 1 leaves opens a node, and the second loop closes them all after the
  // last leaf. The root gets a length too, which is why the written tree ends in ':1.5;'.
  for (int i = 1; i < n; ++i) tree << "(" << name(i) << ":" << i << ".125e-3,";
  tree << name(n) << ":7";
  for (int i = 1; i < n; ++i) tree << "):1.5e+0";
  tree << ";";
  return {matrix.str(), tree.str()};
}

// With 100 languages the lines fall as follows: 0 to 99 the list, 100 to 102 the ignored records,
// 103 to 201 the matrix rows of languages 2 to 100, 202 a blank, and the tree from 203 on. A list
// record with number 0 would move everything after it down by one.
TEST(WriteStream, AFullListEndsByItselfAndTheTreeIsCutIntoLinesOf1024) {
  auto [matrix, tree] = caterpillar(100);
  Written w = prepare(matrix, tree);
  ASSERT_TRUE(w.stream.has_value()) << w.messages;
  EXPECT_EQ(w.messages, "");
  std::vector<std::string> lines;
  std::istringstream in(*w.stream);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines[0], "    1   L001");
  EXPECT_EQ(lines[99], "  100   L100");
  // No list record with number 0: the three ignored records follow at once.
  EXPECT_EQ(lines[100], "");
  EXPECT_EQ(lines[102], "");
  EXPECT_EQ(lines[103], "         0.035");
  // The last row holds 99 values after its 7 blank columns, 700 characters in all.
  EXPECT_EQ(lines[201].size(), 7u + 99u * 7u);
  EXPECT_EQ(lines[202], "");
  std::string joined;
  for (std::size_t k = 203; k < lines.size(); ++k) {
    // Only the last tree line may be shorter than 1024. The cuts take no notice of tokens: a leaf
    // takes 21 characters here, so the first line ends 16 characters into the 49th leaf, inside
    // its length. The text is therefore joined again before it is searched.
    if (k + 1 < lines.size()) {
      EXPECT_EQ(lines[k].size(), 1024u) << "tree line " << k - 202;
    }
    joined += lines[k];
  }
  // Asks for at least three tree lines. The tree has 99 * 21 + 12 + 99 * 5 + 1 = 2587 characters,
  // which is two full lines and 539 more.
  EXPECT_GT(lines.size(), 205u);
  EXPECT_LE(lines.back().size(), 1024u);
  EXPECT_EQ(joined.substr(0, 42), "(L001      :0.001125,(L002      :0.002125,");
  EXPECT_NE(joined.find("(L099      :0.099125,L100      :7):1.5):1.5"), std::string::npos);
  EXPECT_EQ(joined.substr(joined.size() - 11), "):1.5):1.5;");
  // The one semicolon has to be the last character of all.
  EXPECT_EQ(joined.find(';'), joined.size() - 1);
}

// The texts are strings rather than literals because two of the trees are built when the test
// runs.
struct CheckCase {
  const char* what;
  std::string matrix;
  std::string tree;
  bool written;
  std::string messages;
};

TEST(WriteStream, ChecksWhatTreeagreeCannotReadAsTheFilesSay) {
  // The root and two chains of 50 nodes make 101 internal nodes but only 51 levels, so the limit
  // on nodes is met without the one on depth. The 101st opening parenthesis stands at column 255,
  // where the error is expected.
  std::string manyNodes = "(" + std::string(50, '(') + "A:1";
  for (int k = 0; k < 50; ++k) manyNodes += "):1";
  manyNodes += "," + std::string(50, '(') + "B:1";
  for (int k = 0; k < 50; ++k) manyNodes += "):1";
  manyNodes += ");";
  // One chain of 101 nested nodes passes both limits at the same parenthesis, column 101, and so
  // expects two errors. The leaf B hangs on the outermost node.
  std::string deep = std::string(101, '(') + "A:1";
  for (int k = 0; k < 100; ++k) deep += "):1";
  deep += ",B:1);";

  // In the expected text errors come before warnings, even when a warning is for an earlier line.
  // Several cases also pin what is not reported: 0.50 against 0.5 is no asymmetry, -0 is not
  // negative, 9.99e37 is still accepted, and 0.53700000001 is not counted among the rounded
  // values. A missing length at the root is not counted either: '((A,B:1),C)' gives 3, for A, C
  // and the inner node.
  const CheckCase cases[] = {
      // Names.
      {"a name cut to 10 bytes", "2\nOld_Church_Slavonic 0 1\nGothic 1 0\n",
       "(Old_Church_Slavonic:1,Gothic:1);", true,
       "m.phy:2:1: warning: the name 'Old_Church_Slavonic' is longer than treeagree's 10 bytes; "
       "it is written as 'Old_Church'\n"},
      {"two names the same after the cut", "2\nOld_Church_Slavonic 0 1\nOld_Church_Latin 1 0\n",
       "(Old_Church_Slavonic:1,Old_Church_Latin:1);", false,
       "m.phy:3:1: error: the names 'Old_Church_Slavonic' (line 2) and 'Old_Church_Latin' are "
       "both 'Old_Church' in treeagree's 10-byte names; --labels auto writes labels of its own instead\n"
       "m.phy:2:1: warning: the name 'Old_Church_Slavonic' is longer than treeagree's 10 bytes; "
       "it is written as 'Old_Church'\n"
       "m.phy:3:1: warning: the name 'Old_Church_Latin' is longer than treeagree's 10 bytes; it "
       "is written as 'Old_Church'\n"},
      {"a cut inside a UTF-8 character", "2\nProto-Ind\xC3\xA9 0 1\nB 1 0\n",
       "(Proto-Ind\xC3\xA9:1,B:1);", false,
       "m.phy:2:1: error: the name 'Proto-Ind\xC3\xA9' is longer than treeagree's 10 bytes, and "
       "a cut there splits the UTF-8 character '\xC3\xA9'; --labels auto writes labels of its own instead\n"},
      {"names the strict notation cannot carry",
       "6\na:b\nc;d 1\n(e 1 1\n,f 1 1 1\n)g 1 1 1 1\nh(i), 1 1 1 1 1\n",
       "('a:b':1,'c;d':1,'(e':1,',f':1,')g':1,'h(i),':1);", false,
       "m.phy:2:1: error: the name 'a:b' holds ':', which ends a leaf name in the tree notation "
       "treeagree reads; --labels auto writes labels of its own instead\n"
       "m.phy:3:1: error: the name 'c;d' holds ';', which ends the tree in the notation treeagree "
       "reads; --labels auto writes labels of its own instead\n"
       "m.phy:4:1: error: the name '(e' begins with '(', which the tree notation treeagree reads "
       "takes for structure; --labels auto writes labels of its own instead\n"
       "m.phy:5:1: error: the name ',f' begins with ',', which the tree notation treeagree reads "
       "takes for structure; --labels auto writes labels of its own instead\n"
       "m.phy:6:1: error: the name ')g' begins with ')', which the tree notation treeagree reads "
       "takes for structure; --labels auto writes labels of its own instead\n"},
      {"a control character in a name", ",\"Old\tIrish\",B\n,0,1\n,1,0\n", "('Old\tIrish':1,B:1);",
       false,
       "m.csv:1:3: error: the name 'Old\\x09Irish' holds a control character, which a "
       "fixed-column record cannot carry; --labels auto writes labels of its own instead\n"},
      {"a name listed twice", "2\nA 0 1\nA 1 0\n", "(A:1);", false,
       "m.phy:3:1: error: the language 'A' is listed twice (first at line 2)\n"},
      // Leaves.
      {"a leaf with no matrix row", "2\nA 0 1\nB 1 0\n", "(A:1,C:1);", false,
       "t.nwk:1:6: error: the leaf 'C' has no row in the matrix; --prune leaves such leaves "
       "out\n"},
      {"a language twice in the tree", "2\nA 0 1\nB 1 0\n", "(A:1,\n(A:2,B:1):1);", false,
       "t.nwk:2:2: error: the language 'A' is in the tree twice (first at line 1, column 2)\n"},
      {"a leaf without a name", "2\nA 0 1\nB 1 0\n", "(A:1,:1,B:1);", false,
       "t.nwk:1:6: error: a leaf without a name\n"},
      {"underscores and blanks taken alike", ",Old Irish,Welsh\n,0,1\n,1,0\n",
       "(Old_Irish:1,'Welsh':1);", true, ""},
      {"underscores and blanks taken alike, but two names fit",
       ",\"a_b c\",\"a b_c\"\n,0,1\n,1,0\n", "('a b c':1,a_b_c:1);", false,
       "t.nwk:1:2: error: the leaf 'a b c' could be 'a_b c' or 'a b_c', which differ only in "
       "underscores and blanks\n"
       "t.nwk:1:12: error: the leaf 'a b c' could be 'a_b c' or 'a b_c', which differ only in "
       "underscores and blanks\n"},
      {"a language missing from the tree", "3\nA\nB 1\nC 2 3\n", "(A:1,B:1):0.5;", false,
       "m.phy:4:1: error: the language 'C' is not in the tree (treeagree would take its distance "
       "to each other language as that language's whole path to the root); --prune leaves it "
       "out\n"},
      // Matrix values.
      {"an asymmetric square matrix", "3\nA 0 0.3 0.50\nB 0.31 0 0.6\nC 0.5 0.6 0\n",
       "(A:1,B:1,C:1);", true,
       "m.phy:3:3: warning: the matrix is not symmetric: 1 pair differs, the first 'B' and 'A' "
       "(0.31 below the diagonal, 0.3 above); the lower triangle is used\n"},
      {"values rounded to fit 7 columns, counted when treeagree would read another value",
       "3\nA\nB 0.53700000001\nC 0.1234567 1.23456789\n", "(A:1,B:1,C:1);", true,
       "m.phy:4:3: warning: 2 distances do not fit treeagree's 7-column fields and are rounded; "
       "the first, '0.1234567', is written as '.123457'\n"},
      {"a value beyond single precision", "2\nA 0 1e39\nB 1e39 0\n", "(A:1,B:1);", false,
       "m.phy:3:3: error: the distance '1e39' is beyond the single precision in which treeagree "
       "holds distances\n"},
      // Lengths.
      {"a negative length", "2\nA 0 1\nB 1 0\n", "(A:-0.5,B:-0);", false,
       "t.nwk:1:4: error: the branch length '-0.5' is negative; treeagree reads lengths without "
       "a sign, and --negative-lengths zero sets negative lengths to 0\n"},
      {"negative lengths counted", "2\nA 0 1\nB 1 0\n", "((A:-0.5,B:1):-2);", false,
       "t.nwk:1:5: error: the branch length '-0.5' is negative (the first of 2); treeagree reads "
       "lengths without a sign, and --negative-lengths zero sets negative lengths to 0\n"},
      {"a length too large", "2\nA 0 1\nB 1 0\n", "(A:1e38,B:9.99e37);", false,
       "t.nwk:1:4: error: the branch length '1e38' is too large for treeagree's single precision "
       "(it must stay below 1E38)\n"},
      {"lengths missing", "3\nA\nB 1\nC 2 3\n", "((A,B:1),C);", true,
       "t.nwk:1:2: warning: 3 branches have no length and count as 0; the first is here "
       "(--unit-lengths gives every branch the length 1 instead)\n"},
      {"no lengths at all", "3\nA\nB 1\nC 2 3\n", "((A,B),C);", false,
       "t.nwk:1:1: error: the tree has no branch lengths, so every path would have the length 0 "
       "and the statistics would be undefined; --unit-lengths gives every branch the length 1 (a "
       "path's length is then its number of branches)\n"},
      // The tree's size.
      {"101 internal nodes", "2\nA 0 1\nB 1 0\n", manyNodes, false,
       "t.nwk:1:255: error: the tree has 101 internal nodes; treeagree holds at most 100\n"},
      {"nesting 101 deep", "2\nA 0 1\nB 1 0\n", deep, false,
       "t.nwk:1:101: error: the tree has 101 internal nodes; treeagree holds at most 100\n"
       "t.nwk:1:101: error: the tree nests 101 levels deep; treeagree holds at most 100\n"},
  };
  for (const CheckCase& c : cases) {
    SCOPED_TRACE(c.what);
    Written w = prepare(c.matrix, c.tree);
    // Here only the presence of a stream is compared, not its bytes. A case with an error expects
    // none; a case with warnings alone still expects one.
    EXPECT_EQ(w.stream.has_value(), c.written);
    EXPECT_EQ(w.messages, c.messages);
  }
}

}  // namespace
}  // namespace treeagree::prep
