#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "readers/matrix.h"
#include "readers/test_matrices.h"
#include "readers/pair_list.h"

namespace treeagree::readers {
namespace {

using testing::pairs;
using testing::read;
using testing::refusal;

TEST(PairList, ReadsListsAsTheyAreWritten) {
  const std::vector<std::string> abc = {"A-B 0.3", "A-C 0.5", "B-C 0.6"};
  const std::string lists[] = {
      "A B 0.3\nA C 0.5\nB C 0.6\n",
      "from,to,distance\nA,B,0.3\nA,C,0.5\nC,B,0.6\n",
      // R's write.csv(as.data.frame(as.table(m))): row numbers, both
      // directions, the diagonal.
      "\"\",\"Var1\",\"Var2\",\"Freq\"\n\"1\",\"A\",\"A\",0\n\"2\",\"B\",\"A\",0.3\n"
      "\"3\",\"C\",\"A\",0.5\n\"4\",\"A\",\"B\",0.3\n\"5\",\"B\",\"B\",0\n\"6\",\"C\",\"B\",0.6\n"
      "\"7\",\"A\",\"C\",0.5\n\"8\",\"B\",\"C\",0.6\n\"9\",\"C\",\"C\",0\n",
  };
  for (const std::string& text : lists) {
    EXPECT_EQ(detectMatrixFormat(text), MatrixFormat::kLong) << text;
    EXPECT_EQ(pairs(read(text)), abc) << text;
  }
  // A square CSV matrix of two languages has lines of three fields too,
  // but numbers where a list has its second name.
  EXPECT_EQ(detectMatrixFormat(",A,B\nA,0,1\nB,1,0\n"), MatrixFormat::kCsv);
  EXPECT_EQ(detectMatrixFormat("A,B\n0,1\n1,0\n"), MatrixFormat::kCsv);
}

TEST(PairList, APairIsGivenOnceOrSymmetrically) {
  EXPECT_EQ(refusal("A B 0.3\nA C 0.5\nB A 0.4\n"),
            "3:5: the pair 'B', 'A' is given again (line 1 gives another distance); a list gives "
            "each pair once, or in both directions with one distance");
  EXPECT_EQ(refusal("A B 0.3\nA B 0.3\n"),
            "2:5: the pair 'A', 'B' is given again (line 1 gives it in the same direction); a "
            "list gives each pair once, or in both directions with one distance");
}

// Each pair as "A-B 0.3" with its two names in alphabetical order, sorted:
// the same matrix whatever order the list numbers its languages in.
std::vector<std::string> byName(const Matrix& m) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < m.languages.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const std::optional<MatrixEntry> d = matrixDistance(m, i, j);
      std::string a = m.languages[i].name, b = m.languages[j].name;
      if (b < a) std::swap(a, b);
      out.push_back(a + "-" + b + " " + (d ? d->text : "-"));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Pairs in any order, rows out of turn among them, make the one matrix;
// each cell keeps the text and the place of the pair's first line.
TEST(PairList, ReadsThePairsInAnyOrder) {
  const std::vector<std::string> abcd = {"A-B 0.1", "A-C 0.2", "A-D 0.3",
                                         "B-C 0.4", "B-D 0.5", "C-D 0.6"};
  const std::string lists[] = {
      "A B 0.1\nA C 0.2\nA D 0.3\nB C 0.4\nB D 0.5\nC D 0.6\n",  // the upper triangle by rows
      "B A 0.1\nC A 0.2\nC B 0.4\nD A 0.3\nD B 0.5\nD C 0.6\n",  // the lower one
      "C D 0.6\nA D 0.3\nB C 0.4\nA B 0.1\nB D 0.5\nA C 0.2\n",  // shuffled
      "D C 0.6\nD B 0.5\nD A 0.3\nC B 0.4\nC A 0.2\nB A 0.1\n",  // every row backwards
      // Both directions, shuffled, the second sometimes first.
      "C D 0.6\nB A 0.1\nA D 0.3\nD C 0.6\nB C 0.4\nA B 0.1\nC B 0.4\nB D 0.5\nD A 0.3\n"
      "A C 0.2\nD B 0.5\nC A 0.2\n",
  };
  for (const std::string& text : lists) EXPECT_EQ(byName(read(text)), abcd) << text;
  // Rows long enough that their late pairs are merged into them, many
  // times over: each pair once, in a scrambled order, then a pair given
  // again against its first line wherever that went.
  constexpr std::size_t n = 150;
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      const std::string a = std::string("L") + std::to_string(i), b = std::string("L") + std::to_string(j);
      const std::string d = std::string("0.") + std::to_string(1000 + (i * 7919 + j * 104729) % 9000);
      lines.push_back((i + j) % 3 == 0 ? b + " " + a + " " + d : a + " " + b + " " + d);
    }
  }
  std::string inOrder, scrambled;
  for (const std::string& line : lines) inOrder += line + "\n";
  std::vector<std::size_t> order(lines.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k * 4001 % order.size();
  std::size_t where = 0;  // the line of the pair L7, L100
  for (std::size_t k = 0; k < order.size(); ++k) {
    scrambled += lines[order[k]] + "\n";
    if (lines[order[k]].rfind("L7 L100 ", 0) == 0) where = k + 1;
  }
  ASSERT_NE(where, 0u);
  EXPECT_EQ(byName(read(scrambled)), byName(read(inOrder)));
  EXPECT_EQ(refusal(scrambled + "L100 L7 0.5\n"),
            std::to_string(order.size() + 1) + ":9: the pair 'L100', 'L7' is given again (line " +
                std::to_string(where) + " gives another distance); a list gives each pair once, "
                "or in both directions with one distance");
  // A mirror with the same value written otherwise is the same pair: the
  // first line's text stays.
  const Matrix m = read("B C 0.5\nA B 0.3\nB A 0.30\nC B 0.50\nA C 1\n");
  EXPECT_EQ(byName(m), (std::vector<std::string>{"A-B 0.3", "A-C 1", "B-C 0.5"}));
  EXPECT_EQ(matrixDistance(m, 1, 0)->offset, std::string("B C ").size());
}

// Wherever the pair's first line is (in its row's order or out of it), a
// second one is told against it at its own place, the first such line
// ending the reading.
TEST(PairList, TellsAPairGivenAgainWhereverItsFirstLineStands) {
  const std::string kTail = "; a list gives each pair once, or in both directions with one distance";
  const struct {
    std::string text, refusal;
  } cases[] = {
      {"C D 1\nA B 2\nB C 3\nA C 4\nB A 2\nD C 1\nC A 5\n",
       "7:5: the pair 'C', 'A' is given again (line 4 gives another distance)" + kTail},
      {"B C 3\nA C 4\nD B 1\nA B 2\nA B 2\n",
       "5:5: the pair 'A', 'B' is given again (line 4 gives it in the same direction)" + kTail},
      {"D C 1\nC B 2\nD A 3\nB A 4\nA D 3\nA B 4\nC D 2\n",
       "7:5: the pair 'C', 'D' is given again (line 1 gives another distance)" + kTail},
      // Twice in the other direction, each against the first line: read.
      {"C D 1\nA B 2\nB A 2\nB A 2\n", "read"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.text), c.refusal) << c.text;
  // A pair given again is told before a language beyond the limit that
  // comes after it.
  std::string many = "L0 L1 1\nL1 L0 2\n";
  for (int k = 2; k <= 1000; ++k) many += "L0 L" + std::to_string(k) + " 1\n";
  EXPECT_EQ(refusal(many), "2:7: the pair 'L1', 'L0' is given again (line 1 gives another distance)" +
                               kTail);
  many.replace(many.find("L1 L0 2"), 7, "L1 L0 1");
  EXPECT_EQ(refusal(many).rfind("1001:4: the matrix has more than 1000 languages; ", 0), 0u)
      << refusal(many);
}

}  // namespace
}  // namespace treeagree::readers
