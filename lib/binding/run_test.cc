/*
 * Tests the binding from both ends. The RunInMemory tests send whole requests through the tool,
 * with files on disk and in memory, and check numbers, messages and exit statuses; the ReadResult
 * tests feed hand-written JSON and null tables to the reader alone. The runs on the four-language
 * example share the matrix and tree below, whose counts can be worked out by hand.
 */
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
// The path distances are AB 3, AC 3.5, AD 5.5, BC 4.5, BD 6.5 and CD 4. Six pairs make 15 pairs of
// pairs; the matrix ties BC with CD at 0.60, which leaves 14. AD lies farther than BC and CD in
// the tree but nearer in the matrix, so 2 disagree and 12 agree: GAMMA is 10/14 and TAU 10/15.
const char kTree[] = "((A:1.0,B:2.0e0):0.5,(C:1.0,D:3.0):1.0);\n";

// The two requests differ only in where the bytes come from. With the same seed, the p-values and
// null values must match exactly, not just nearly.
TEST(RunInMemory, GivesTheToolsNumbersForFilesOnDiskAndInMemory) {
  char directory[] = "/tmp/binding_run_XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string m = std::string(directory) + "/m.phy", t = std::string(directory) + "/t.nwk";
  std::ofstream(m) << kMatrix;
  std::ofstream(t) << kTree;

  Request onDisk;
  onDisk.args = {"--matrix", m, "--tree", t, "-p", "99", "--seed", "7"};
  // nullptr makes an empty function, so this call also covers a host that never cancels.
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
    // GAMMA is a float in the document, so the expected quotient is rounded to float before it is
    // widened; 10.0 / 14.0 as a double would not be equal.
    EXPECT_EQ(r.rows[0].values[0], static_cast<double>(static_cast<float>(10.0 / 14.0)));
    EXPECT_EQ(r.permutations, 99);
    EXPECT_EQ(r.seed, 7u);
    ASSERT_EQ(r.nullValues.size(), 2u);
    // One tree times 99 permutations gives 99 rows.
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

// The two failures have different statuses: 2 for a file that cannot be opened, 1 for a tree that
// does not fit the matrix.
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
  // Leaf E is not in the matrix, which has D in its place.
  badLeaf.files["y"] = "((A:1,B:2):0.5,(C:1,E:3):1);\n";
  badLeaf.args = {"--matrix", "x", "--tree", "y", "-p", "0"};
  const Outcome refused = runInMemory(badLeaf, nullptr);
  EXPECT_EQ(refused.status, 1);
  ASSERT_FALSE(refused.messages.empty());
  // rfind from position 0 tests for a prefix: the message must start with the in-memory name, as
  // it would with a path.
  EXPECT_EQ(refused.messages[0].rfind("y:1:", 0), 0u) << refused.messages[0];
}

// Leaves NPR, NER and TAU out of the document, so that the reader has to take its statistics from
// the keys that are there.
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
  // A missing count must stay absent and not turn into 0.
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

TEST(RunInMemory, StrataInMemoryAndTheLanguagesAndCorrelogramTables) {
  // Groups whose names need the strata file's quotes give the numbers of
  // plain ones: the same partition.
  Request plain;
  plain.files = {{"x", kMatrix}, {"y", kTree}, {"s", "A\tg\nB\tg\nC\th\nD\th\n"}};
  plain.args = {"--matrix", "x", "--tree", "y", "-p", "9", "--seed", "3", "--strata", "s"};
  // Copied before anything is added, so both runs have the same seed, permutations and data.
  Request quoted = plain;
  quoted.files["s"] = strataText({"A", "B", "C", "D"}, {"#1, \"x\"", "#1, \"x\"", "y", "y"});
  quoted.keepLanguages = true;
  quoted.args.insert(quoted.args.end(), {"--method", "gamma,pearson", "--correlogram", "2"});
  const Outcome a = runInMemory(plain, nullptr), b = runInMemory(quoted, nullptr);
  ASSERT_EQ(a.status, 0) << (a.messages.empty() ? "" : a.messages[0]);
  ASSERT_EQ(b.status, 0) << (b.messages.empty() ? "" : b.messages[0]);
  EXPECT_EQ(a.result.strata, "s");
  // Only the first statistic is compared, as the second differs: TAU by default in the plain run,
  // PEARSON in the quoted one.
  EXPECT_EQ(a.result.nullValues[0], b.result.nullValues[0]);
  EXPECT_TRUE(a.result.languageRows.empty());
  EXPECT_TRUE(a.result.correlogram.empty());

  // Each of the four languages, the count kept beside the list.
  EXPECT_EQ(b.result.languages, 4);
  ASSERT_EQ(b.result.languageRows.size(), 4u);
  int64_t discordant = 0;
  for (const LanguageRow& l : b.result.languageRows) discordant += l.discordant;
  // Each discordant pair of pairs counts for the languages it joins.
  EXPECT_GT(discordant, 0);
  // Of the 15 pairs of pairs, all but the 3 of pairs without the language.
  EXPECT_EQ(b.result.languageRows[0].pairsOfPairs, 12);
  // Both gamma and pearson were asked for, yet only PEARSON has a correlogram; the names come from
  // the classes and not from the rows' statistics.
  EXPECT_EQ(b.result.correlogramStatistics, (std::vector<std::string>{"PEARSON"}));
  ASSERT_EQ(b.result.correlogram.size(), 2u);
  EXPECT_EQ(b.result.correlogram[1].tree, 1);
  // Four languages have 4 * 3 / 2 = 6 pairs, and the two classes must share them out with none
  // lost or counted twice.
  EXPECT_EQ(b.result.correlogram[0].pairs + b.result.correlogram[1].pairs, 6);
  EXPECT_LT(b.result.correlogram[0].from, b.result.correlogram[1].to);
}

// The trees are numbered 1 and 4, so a reader that used the position in the array in place of the
// index would fail here.
TEST(ReadResult, LanguagesAndCorrelogramOfTheDocument) {
  // Each tree's classes and languages in its row, one after the other.
  const std::string json =
      R"({"languages":1,"trees":[{"index":1,"name":"","GAMMA":1,"correlogram":[)"
      R"({"from":0.5,"to":1.5,"class_index":1.0,"pairs":1,"tested":false,)"
      R"("SPEARMAN":null,"p_SPEARMAN":null,"p_holm_SPEARMAN":null}],)"
      R"("by_language":[{"language":"B","pairs_of_pairs":1,"concordant":0,"discordant":1,)"
      R"("tied":0,"share":1,"tied_share":null}]},)"
      R"({"index":4,"name":"","GAMMA":0,"correlogram":[)"
      R"({"from":0.25,"to":2,"class_index":1.125,"pairs":1,"tested":true,)"
      R"("SPEARMAN":-1,"p_SPEARMAN":0.5,"p_holm_SPEARMAN":0.5}],)"
      R"("by_language":[{"language":"A","pairs_of_pairs":1,"concordant":1,"discordant":0,)"
      R"("tied":0,"share":null,"tied_share":0.30000000000000004}]}],"summary":{}})";
  // An empty null table is accepted and leaves the null lists empty.
  const Result r = readResult(json, "");
  EXPECT_EQ(r.languages, 1);
  ASSERT_EQ(r.languageRows.size(), 2u);
  EXPECT_EQ(r.languageRows[0].tree, 1);
  EXPECT_EQ(r.languageRows[0].language, "B");
  EXPECT_EQ(r.languageRows[0].share, 1);
  EXPECT_TRUE(std::isnan(r.languageRows[0].tiedShare));
  EXPECT_EQ(r.languageRows[1].tree, 4);
  EXPECT_EQ(r.languageRows[1].language, "A");
  EXPECT_TRUE(std::isnan(r.languageRows[1].share));
  // 0.1 + 0.2 is the double written as 0.30000000000000004 above, so exact equality shows that no
  // digit is lost in reading.
  EXPECT_EQ(r.languageRows[1].tiedShare, 0.1 + 0.2);
  // Neither the classes nor the languages are statistics of the rows.
  EXPECT_EQ(r.statistics, (std::vector<std::string>{"GAMMA"}));
  EXPECT_EQ(r.correlogramStatistics, (std::vector<std::string>{"SPEARMAN"}));
  ASSERT_EQ(r.correlogram.size(), 2u);
  EXPECT_EQ(r.correlogram[0].tree, 1);
  EXPECT_FALSE(r.correlogram[0].tested);
  // The middle is read from the key class_index.
  EXPECT_EQ(r.correlogram[0].middle, 1.0);
  EXPECT_TRUE(std::isnan(r.correlogram[0].pHolm[0]));
  EXPECT_EQ(r.correlogram[1].tree, 4);
  EXPECT_EQ(r.correlogram[1].values[0], -1);
  EXPECT_EQ(r.correlogram[1].pHolm[0], 0.5);
}

TEST(RunInMemory, ACancelledRunStopsWithNoResult) {
  // A tree of many languages, so that the permutations are polled.
  std::vector<std::string> names;
  std::vector<double> lower;
  // Builds a comb. The first number of a node is its parent's place in the list, -1 for the root.
  // Each turn adds an inner node and then a leaf under it: the first turn fills places 1 and 2,
  // and the second hangs place 3 on 3 - 2 = 1 and its leaf on place 3.
  std::vector<TreeNode> nodes{{-1, "", std::nan("")}};
  for (int i = 0; i < 60; ++i) {
    names.push_back(std::string("L") + std::to_string(i));
    nodes.push_back({static_cast<long>(i == 0 ? 0 : nodes.size() - 2), "", 0.5});
    nodes.push_back({static_cast<long>(nodes.size() - 1), names.back(), 1.0 + i});
  }
  // Goes down one column after another below the diagonal, 60 * 59 / 2 = 1770 values in all.
  for (int j = 0; j < 60; ++j)
    for (int i = j + 1; i < 60; ++i) lower.push_back(std::fmod(i * 7.0 + j * 13.0, 17.0));
  Request run;
  run.files["x"] = lowerTriangleCsv(names, lower.data());
  run.files["y"] = newick(nodes);
  run.args = {"--matrix", "x", "--tree", "y", "-p", "100000"};
  int polls = 0;
  // The first two polls let the run go on and the third stops it, so the cancelling happens after
  // the work has been polled at least twice.
  const Outcome outcome = runInMemory(run, [&polls] { return ++polls > 2; });
  EXPECT_EQ(outcome.status, 130);
  // runInMemory reads the document only on success, so the rows stay as empty as they began.
  EXPECT_TRUE(outcome.result.rows.empty());
}

}  // namespace
}  // namespace treeagree::binding
