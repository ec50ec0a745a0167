#include <gtest/gtest.h>

#include <string>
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

}  // namespace
}  // namespace treeagree::readers
