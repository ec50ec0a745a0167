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
  EXPECT_EQ(refusal("#mega\n!Format DataType=Nucleotide;\n#A\nACGT\n"),
            "2:1: the MEGA file holds DataType=nucleotide, not DataType=Distance");
}

}  // namespace
}  // namespace treeagree::readers
