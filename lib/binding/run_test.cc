#include "binding/run.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "binding/texts.h"

namespace treeagree::binding {
namespace {

// treeagree's four-language example: NPR 14, NER 2, GAMMA .7143, TAU .6667.
const char kMatrix[] = "4\nA\nB 0.30\nC 0.50 0.60\nD 0.55 0.70 0.60\n";
const char kTree[] = "((A:1.0,B:2.0e0):0.5,(C:1.0,D:3.0):1.0);\n";

TEST(RunInMemory, GivesTheToolsNumbersForFilesOnDiskAndInMemory) {
  char directory[] = "/tmp/binding_run_XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string m = std::string(directory) + "/m.phy", t = std::string(directory) + "/t.nwk";
  std::ofstream(m) << kMatrix;
  std::ofstream(t) << kTree;

  Request onDisk;
  onDisk.args = {"--matrix", m, "--tree", t, "-p", "99", "--seed", "7"};
  const Outcome disk = runInMemory(onDisk, nullptr);
  ASSERT_EQ(disk.status, 0) << (disk.messages.empty() ? "" : disk.messages[0]);

  Request inMemory;
  inMemory.files["x"] = kMatrix;
  inMemory.files["y"] = kTree;
  inMemory.args = {"--matrix", "x", "--tree", "y", "-p", "99", "--seed", "7"};
  const Outcome memory = runInMemory(inMemory, [] { return false; });
  ASSERT_EQ(memory.status, 0);

  for (const Outcome* o : {&disk, &memory}) {
    const Result& r = o->result;
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.languages, 4);
    EXPECT_EQ(r.rows[0].NPR, 14);
    EXPECT_EQ(r.rows[0].NER, 2);
    ASSERT_EQ(r.statistics, (std::vector<std::string>{"GAMMA", "TAU"}));
    EXPECT_EQ(r.rows[0].values[0], static_cast<double>(static_cast<float>(10.0 / 14.0)));
    EXPECT_EQ(r.permutations, 99);
    EXPECT_EQ(r.seed, 7u);
    ASSERT_EQ(r.nullValues.size(), 2u);
    ASSERT_EQ(r.nullValues[0].size(), 99u);
    EXPECT_EQ(r.nullPermutation.back(), 99);
  }
  EXPECT_EQ(memory.result.matrix, "x");
  EXPECT_EQ(disk.result.rows[0].pValues, memory.result.rows[0].pValues);
  EXPECT_EQ(disk.result.nullValues, memory.result.nullValues);
  std::remove(m.c_str());
  std::remove(t.c_str());
  rmdir(directory);
}

TEST(RunInMemory, FailuresAndWarningsComeBackAsMessages) {
  Request missing;
  missing.files["x"] = kMatrix;
  missing.args = {"--matrix", "x", "--tree", "/nonexistent/t.nwk", "-p", "0"};
  const Outcome failed = runInMemory(missing, nullptr);
  EXPECT_EQ(failed.status, 2);
  ASSERT_FALSE(failed.messages.empty());
  EXPECT_NE(failed.messages[0].find("/nonexistent/t.nwk"), std::string::npos);

  Request badLeaf;
  badLeaf.files["x"] = kMatrix;
  badLeaf.files["y"] = "((A:1,B:2):0.5,(C:1,E:3):1);\n";
  badLeaf.args = {"--matrix", "x", "--tree", "y", "-p", "0"};
  const Outcome refused = runInMemory(badLeaf, nullptr);
  EXPECT_EQ(refused.status, 1);
  ASSERT_FALSE(refused.messages.empty());
  EXPECT_EQ(refused.messages[0].rfind("y:1:", 0), 0u) << refused.messages[0];
}

TEST(ReadResult, EveryStatisticOfTheDocumentWithItsNullColumn) {
  const std::string json =
      R"({"languages":4,"permutations":2,"seed":1,"alternative":"greater","trees":[)"
      R"({"index":3,"name":"t","languages":4,"GAMMA":0.7142857313156128,"TAU_B":0.1,)"
      R"("p_GAMMA":0.5,"p_TAU_B":null}],"summary":{"GAMMA":{"mean":1.0,"median":1.0,)"
      R"("q2_5":0.5,"q97_5":1.0},"TAU_B":{"mean":0.1,"median":0.1,"q2_5":0.1,"q97_5":0.1}}})";
  // The table as treeagree-stats writes it: its comment line first.
  const std::string null =
      "# treeagree-stats 1.0.0 seed=1 alternative=greater\n"
      "tree\tpermutation\tGAMMA\tTAU_B\n3\t1\t0.1\t0.1\n3\t2\tnan\t-0.25\n";
  const Result r = readResult(json, null);
  ASSERT_EQ(r.statistics, (std::vector<std::string>{"GAMMA", "TAU_B"}));
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_FALSE(r.rows[0].NPR.has_value());
  EXPECT_EQ(r.rows[0].values, (std::vector<double>{0.7142857313156128, 0.1}));
  EXPECT_EQ(r.rows[0].pValues[0], 0.5);
  EXPECT_TRUE(std::isnan(r.rows[0].pValues[1]));
  ASSERT_TRUE(r.summaries[0].has_value());
  EXPECT_EQ(r.summaries[0]->q025, 0.5);
  // GAMMA's text is a float's, TAU_B's a double's.
  EXPECT_EQ(r.nullValues[0][0], static_cast<double>(0.1f));
  EXPECT_TRUE(std::isnan(r.nullValues[0][1]));
  EXPECT_EQ(r.nullValues[1], (std::vector<double>{0.1, -0.25}));
  EXPECT_EQ(r.nullTree, (std::vector<int64_t>{3, 3}));
}

TEST(RunInMemory, ACancelledRunStopsWithNoResult) {
  // A tree of many languages, so that the permutations are polled.
  std::vector<std::string> names;
  std::vector<double> lower;
  std::vector<TreeNode> nodes{{-1, "", std::nan("")}};
  for (int i = 0; i < 60; ++i) {
    names.push_back("L" + std::to_string(i));
    nodes.push_back({static_cast<long>(i == 0 ? 0 : nodes.size() - 2), "", 0.5});
    nodes.push_back({static_cast<long>(nodes.size() - 1), names.back(), 1.0 + i});
  }
  for (int j = 0; j < 60; ++j)
    for (int i = j + 1; i < 60; ++i) lower.push_back(std::fmod(i * 7.0 + j * 13.0, 17.0));
  Request run;
  run.files["x"] = lowerTriangleCsv(names, lower.data());
  run.files["y"] = newick(nodes);
  run.args = {"--matrix", "x", "--tree", "y", "-p", "100000"};
  int polls = 0;
  const Outcome outcome = runInMemory(run, [&polls] { return ++polls > 2; });
  EXPECT_EQ(outcome.status, 130);
  EXPECT_TRUE(outcome.result.rows.empty());
}

}  // namespace
}  // namespace treeagree::binding
