/*
 * Reads MEGA texts through the shared helpers and compares the pairs or the refusal they give. The
 * cases follow the two passes of the reader: the first checks commands, names and the count of
 * distances, the second takes the distances.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/matrix.h"
#include "readers/test_matrices.h"
#include "readers/mega_matrix.h"

namespace treeagree::readers {
namespace {

using testing::pairs;
using testing::read;
using testing::refusal;

TEST(MegaMatrix, ReadsBothTriangles) {
  // The lower-left file gives these row by row as 0.3, then 0.5 0.6; the upper-right one as 0.3
  // 0.5, then 0.6.
  const std::vector<std::string> abc = {"A-B 0.3", "A-C 0.5", "B-C 0.6"};
  const std::string files[] = {
      "#mega\n!Title: test;\n!Format DataType=Distance DataFormat=LowerLeft NTaxa=3;\n"
      "!Description\n  p-distance;\n\n[1] #A\n[2] #B\n[3] #C\n\n[     1     2     3 ]\n[1]\n"
      "[2]   0.3\n[3]   0.5   0.6\n",
      "#MEGA\n!Format DataType=distance DataFormat=UpperRight;\n#A\n#B\n#C\n0.3 0.5\n0.6\n",
  };
  for (const std::string& text : files) {
    EXPECT_EQ(detectMatrixFormat(text), MatrixFormat::kMega) << text;
    EXPECT_EQ(pairs(read(text)), abc) << text;
  }
  EXPECT_EQ(refusal("#mega\n!Format DataType=Distance NTaxa=3;\n#A\n#B\n#C\n0.3 0.5\n"),
            "7:1: the MEGA file gives 2 distances; the lower-left triangle of 3 languages holds 3");
  // The value of a setting is lowercased before it is compared, so the message says 'nucleotide'.
  EXPECT_EQ(refusal("#mega\n!Format DataType=Nucleotide;\n#A\nACGT\n"),
            "2:1: the MEGA file holds DataType=nucleotide, not DataType=Distance");
}

// The checks of the layout (the commands, the names, the count of the
// distances) come before any distance is taken, and the first distance
// that is no number after them, at its place; '?' leaves a cell empty.
TEST(MegaMatrix, ChecksTheLayoutFirstThenEachDistanceWhereItStands) {
  const std::string upper = "#mega\n!Format DataType=Distance DataFormat=UpperRight;\n";
  // Without a DataFormat the triangle is taken as lower-left.
  const std::string lower = "#mega\n!Format DataType=Distance;\n";
  // Three languages need 3 * 2 / 2 = 3 distances, so five are reported at the fourth, 7:5. In "x
  // 0.5" the count is wrong too, and is reported before the 'x'.
  const struct {
    std::string text, refusal;
  } cases[] = {
      {upper + "#A\n#B\n#C\n0.3 0.5\n0.6 0.7 0.8\n",
       "7:5: the MEGA file gives 5 distances; the upper-right triangle of 3 languages holds 3"},
      {upper + "#A\n#B\n#C\n#D\n0.3 ? 0.5\n[x] 0.6 x1\n0.7\n", "8:9: 'x1' is not a number"},
      {lower + "#A\n#B\n#C\nx 0.5\n",
       "7:1: the MEGA file gives 2 distances; the lower-left triangle of 3 languages holds 3"},
      {lower + "#A\n#B\n0.3\n#C\n", "6:1: a name after the distances began"},
      {lower + "#A\n#B\nx\n[open\n", "6:1: a comment '[' is not closed by ']'"},
      {lower + "#A\n#\n", "4:2: a '#' without a name"},
      {lower + "#A\n#B\n#C\n0.1\n0.2 x\n", "7:5: 'x' is not a number"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.text), c.refusal) << c.text;
  // The file goes along the rows of the upper triangle (A-B, A-C, A-D), while the pairs come back
  // by rows of the lower one. The command and the comment among the distances take no cell.
  EXPECT_EQ(pairs(read(upper + "#A\n#B\n#C\n#D\n0.3 ? 0.5 !Note x;\n[x] 0.6 0.4\n0.7\n")),
            (std::vector<std::string>{"A-B 0.3", "A-C -", "B-C 0.6", "A-D 0.5", "B-D 0.4",
                                      "C-D 0.7"}));
}

}  // namespace
}  // namespace treeagree::readers
