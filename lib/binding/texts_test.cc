/*
 * Checks the text writers against exact expected strings, so a change in quoting, number format,
 * sibling order or line ends shows up here. The matrix cases feed one matrix through different
 * memory layouts, and the tree and strata cases also cover the input that must throw.
 */
#include "binding/texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace treeagree::binding {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ShortestDecimal, ReadsBackAsTheSameDouble) {
  EXPECT_EQ(shortestDecimal(0.1), "0.1");
  // The sum is not the double nearest 0.3, so it takes 17 digits to read back.
  EXPECT_EQ(shortestDecimal(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(shortestDecimal(1e-5), "1e-05");
  EXPECT_EQ(shortestDecimal(0.0144937684366261), "0.0144937684366261");
  EXPECT_EQ(shortestDecimal(-0.5), "-0.5");
  EXPECT_EQ(shortestDecimal(kNaN), "NA");
}

TEST(MatrixCsv, SquareInEitherOrderAndLowerTriangle) {
  const std::vector<std::string> names{"A", "B \"x\", y", "C"};
  // Row major, with an asymmetric pair and a missing cell.
  const double rows[] = {0, 0.3, 0.5, 0.25, 0, kNaN, 0.5, 0.6, 0};
  const std::string expected =
      "\"\",\"A\",\"B \"\"x\"\", y\",\"C\"\n"
      "\"A\",0,0.3,0.5\n"
      "\"B \"\"x\"\", y\",0.25,0,\n"
      "\"C\",0.5,0.6,0\n";
  EXPECT_EQ(squareCsv(names, rows, 3, 1), expected);
  // The same matrix column by column. The missing cell (1,2) sits at 1*3 + 2 = 5 in the row-major
  // array and at 1 + 2*3 = 7 here, and the text must not change.
  const double columns[] = {0, 0.25, 0.5, 0.3, 0, 0.6, 0.5, kNaN, 0};
  EXPECT_EQ(squareCsv(names, columns, 1, 3), expected);
  // R's dist order: (2,1), (3,1), (3,2).
  const double lower[] = {0.3, 0.5, 0.6};
  EXPECT_EQ(lowerTriangleCsv({"A", "B", "C"}, lower),
            "\"\",\"A\",\"B\",\"C\"\n\"A\",0,,\n\"B\",0.3,0,\n\"C\",0.5,0.6,0\n");
}

TEST(Newick, FromParentsWithLabelsAndLengths) {
  // ((A:1,'B''s':2e-07):0.5,C:0.1);  nodes in any order.
  const std::vector<TreeNode> nodes{
      {-1, "", kNaN}, {3, "A", 1}, {3, "B's", 2e-7}, {0, "", 0.5}, {0, "C", 0.1}};
  EXPECT_EQ(newick(nodes), "(('A':1,'B''s':2e-07):0.5,'C':0.1);\n");
  // A root without children gets no parentheses, and its label and length are still written.
  EXPECT_EQ(newick({{-1, "only", 2.5}}), "'only':2.5;\n");
}

TEST(Newick, RefusesWhatIsNotOneTree) {
  EXPECT_THROW(newick({}), std::invalid_argument);
  EXPECT_THROW(newick({{-1, "", kNaN}, {-1, "", kNaN}}), std::invalid_argument);
  // Nodes 1 and 2 are each other's parent, so the walk from node 0 never meets them.
  EXPECT_THROW(newick({{-1, "", kNaN}, {2, "", kNaN}, {1, "", kNaN}}), std::invalid_argument);
  EXPECT_THROW(newick({{-1, "", kNaN}, {7, "", kNaN}}), std::invalid_argument);
}

TEST(StrataText, QuotedFieldsUnderAHeader) {
  // A language equal to the header word, a leading '#' and a comma are ordinary text inside the
  // quotes.
  EXPECT_EQ(strataText({"language", "B \"b\""}, {"#g", "h, i"}),
            "language\tgroup\n\"language\"\t\"#g\"\n\"B \"\"b\"\"\"\t\"h, i\"\n");
  EXPECT_THROW(strataText({"A"}, {}), std::invalid_argument);
  EXPECT_THROW(strataText({"A\tB"}, {"g"}), std::invalid_argument);
  EXPECT_THROW(strataText({"A"}, {"g\nh"}), std::invalid_argument);
}

}  // namespace
}  // namespace treeagree::binding
