// readMatrixFile: the format detected, and the refusals that name the fix.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "readers/matrix.h"
#include "readers/test_matrices.h"

namespace treeagree::readers {
namespace {

using testing::pairs;
using testing::read;
using testing::refusal;

TEST(MatrixFile, ReadsRsWriteTableAndRefusesWithTheFix) {
  // write.table's default: blank-separated, quoted names, no corner.
  const std::string table = "\"A\" \"B\" \"C\"\n\"A\" 0 0.3 0.5\n\"B\" 0.3 0 0.6\n\"C\" 0.5 0.6 0\n";
  EXPECT_EQ(detectMatrixFormat(table), MatrixFormat::kCsv);
  // The header has three fields and each row has four, so the first field of a row is taken as its
  // name and the header needs no corner.
  EXPECT_EQ(pairs(read(table)), (std::vector<std::string>{"A-B 0.3", "A-C 0.5", "B-C 0.6"}));
  const std::string swapped =
      "1:1: the matrix file holds a tree, not a distance matrix: were the two files swapped? "
      "(--matrix takes the distances, --tree the tree)";
  EXPECT_EQ(refusal("(A:1,(B:1,C:1):1);\n"), swapped);
  // The opening '#NEXUS' alone does not make a matrix: this file has a trees block, and gets the
  // same answer as the Newick text above.
  EXPECT_EQ(refusal("#NEXUS\nbegin trees;\ntree t = (A,B,C);\nend;\n"), swapped);
  // With no header of names, the first line is still read as one and gives 'A' as language 1. Row
  // 1 then begins with 'C', and the refusal adds that CSV was only assumed.
  EXPECT_EQ(refusal("A 0.3 B\nC 0.4 D\nE 0.5 F\nG 0.6 H\n"),
            "2:1: row 1 is named 'C', but language 1 of the header is 'A' (the file was read as "
            "CSV, for want of a sign of another format; the formats read are phylip, csv (also "
            "blank-separated, as R's write.table writes), nexus, mega and long (a list of 'from "
            "to distance' lines): name one with --matrix-format FORMAT)");
}

}  // namespace
}  // namespace treeagree::readers
