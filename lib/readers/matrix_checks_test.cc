/*
 * Runs the matrix checks on small CSV texts and compares their answers, the pairs they hand out
 * and the wording of their messages. check() reads one text and runs the three checks on a single
 * Diagnostics, so the expected messages stand in the order in which the checks ran.
 */
#include "readers/matrix_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace treeagree::readers {
namespace {

struct Checked {
  std::vector<bool> repeated;
  bool allPairs;
  std::vector<std::string> distances;  // "i,j=text value" of every pair taken
  std::string messages;
};

Checked check(const std::string& csv) {
  const SourceText source("m.csv", csv);
  const Matrix matrix = readMatrix(source, MatrixFormat::kCsv);
  Diagnostics d;
  Checked c;
  c.repeated = refuseRepeatedLanguages(source, matrix, d);
  c.allPairs = refuseMissingPairs(source, matrix, d);
  forEachPairDistance(source, matrix, d,
                      [&c](std::size_t i, std::size_t j, const MatrixEntry& e, float value) {
                        c.distances.push_back(std::to_string(i) + "," + std::to_string(j) + "=" +
                                              e.text + " " + std::to_string(value));
                        // Nothing is refused here, so a range error in these tests comes from the
                        // value itself.
                        return true;
                      });
  c.messages = d.text();
  return c;
}

TEST(MatrixChecks, TakeTheLowerCellElseItsMirrorAndWarnOnceWhenTheyDiffer) {
  // Pair 2,0 has 0.125 below the diagonal and 0.25 above, which gives the warning; pair 1,0 is 0.5
  // on both sides; pair 2,1 has only the 2 above.
  const Checked c = check(",A,B,C\nA,,0.5,0.25\nB,0.5,,2\nC,0.125,,\n");
  EXPECT_EQ(c.repeated, (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(c.allPairs);
  EXPECT_EQ(c.distances,
            (std::vector<std::string>{"1,0=0.5 0.500000", "2,0=0.125 0.125000", "2,1=2 2.000000"}));
  EXPECT_EQ(c.messages,
            "m.csv:4:3: warning: the matrix is not symmetric: 1 pair differs, the first 'C' and "
            "'A' (0.125 below the diagonal, 0.25 above); the lower triangle is used\n");
}

TEST(MatrixChecks, RefuseRepeatedNamesMissingPairsAndValuesBeyondSinglePrecision) {
  // 1e39 exceeds the largest float, about 3.4e38, so pair 1,0 is an error and absent from the
  // distances. It still counts as given, which leaves 2,0 as the only missing pair.
  const Checked c = check(",A,B,A\nA\nB,1e39\nA,,0.5\n");
  EXPECT_EQ(c.repeated, (std::vector<bool>{false, false, true}));
  EXPECT_FALSE(c.allPairs);
  EXPECT_EQ(c.distances, (std::vector<std::string>{"2,1=0.5 0.500000"}));
  EXPECT_EQ(c.messages,
            "m.csv:1:6: error: the language 'A' is listed twice (first at line 1)\n"
            "m.csv:1:6: error: the matrix gives no distance between 'A' and 'A'\n"
            "m.csv:3:3: error: the distance '1e39' is beyond the single precision in which "
            "treeagree holds distances\n");
}

TEST(MatrixChecks, TellTheFirstMissingPairsAndCountTheRest) {
  std::string csv;
  for (int i = 0; i < 30; ++i) csv += ",L" + std::to_string(i);
  csv += "\n";
  // Each row has a name and no cells, so all 435 pairs are missing; 20 are told one by one and 415
  // are counted.
  for (int i = 0; i < 30; ++i) csv += std::string("L") + std::to_string(i) + "\n";
  const Checked c = check(csv);
  EXPECT_FALSE(c.allPairs);
  EXPECT_TRUE(c.distances.empty());
  EXPECT_NE(c.messages.find("error: and 415 more errors of this kind\n"), std::string::npos)
      << c.messages;
}
}  // namespace
}  // namespace treeagree::readers
