#include "tree/tree.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "in_process.h"
#include "records/record_reader.h"
#include "tree_fixtures.h"

namespace treeagree {
namespace {

using fixtures::languagesOf;
using fixtures::treeEndingAt;
using fixtures::treeInRecords;
using testing::failureLine;
using testing::runInProcess;

std::string shortest(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

// Each language 1..NLANG as "ancestors:length", then "|" and NODELEN of the
// nodes 1..NNODE: "(1,2):1 (1,2):2 (1,3):1 (1,3):3 | 0 0.5 1". Anything set
// outside those ranges is shown as "stray".
std::string dump(const TreeIndex& index, int32_t NLANG) {
  std::string out;
  for (int32_t L = 1; L <= NLANG; ++L) {
    out += "(";
    for (int32_t j = 1; j <= index.NANC[L]; ++j) {
      if (j > 1) out += ",";
      out += std::to_string(index.ANC[L][j]);
    }
    out += "):" + shortest(index.LEAFLEN[L]) + " ";
  }
  out += "|";
  for (int32_t N = 1; N <= index.NNODE; ++N) out += " " + shortest(index.NODELEN[N]);
  for (int32_t L = NLANG + 1; L <= kMaxLanguages; ++L) {
    if (index.NANC[L] != 0 || index.LEAFLEN[L] != 0) out += " stray";
  }
  for (int32_t N = index.NNODE + 1; N <= kMaxNodes; ++N) {
    if (index.NODELEN[N] != 0) out += " stray";
  }
  return out;
}

std::string parsed(const std::vector<std::string>& names, const TreeText& tree) {
  const auto languages = languagesOf(names);
  auto index = std::make_unique<TreeIndex>();
  parseTree(tree, *languages, *index);
  return dump(*index, languages->NLANG);
}

const std::vector<std::string> kABCD = {"A", "B", "C", "D"};
const std::vector<std::string> kABCDE = {"A", "B", "C", "D", "E"};

TEST(ParseTree, Table) {
  struct Case {
    std::vector<std::string> names;
    std::string text;
    std::string index;
  };
  const Case cases[] = {
      {kABCD, "((A:1.0,B:2.0):0.5,(C:1.0,D:3.0):1.0);",
       "(1,2):1 (1,2):2 (1,3):1 (1,3):3 | 0 0.5 1"},
      // An unknown leaf, a node closed by ",", a length on the root.
      {kABCDE, "((A:1,B:2):0.5,(C:1,X:4),D:3):0.25;",
       "(1,2):1 (1,2):2 (1,3):1 (1):3 ():0 | 0.25 0.5 0"},
      // Prefix lookup; the later leaf of Bel replaces the earlier.
      {{"Anabel", "Ana", "Bel"},
       "(Ana:0.05,Ana :0.9,(Bel:1,B:2):0.01);",
       "(1):0.0500000045 (1):0.900000036 (1,2):2 | 0 0.0100000007"},
      {{"Bel", "Ana"}, "(Bel:1,B:2);", "(1):2 ():0 | 0"},
      // Node numbers follow the "(" characters, not the depth.
      {kABCD, "((A:1,B:1):1,(C:1,D:1):1);", "(1,2):1 (1,2):1 (1,3):1 (1,3):1 | 0 1 1"},
      {kABCD, "(((A:1,B:2):3,C:4):5,D:6);", "(1,2,3):1 (1,2,3):2 (1,2):4 (1):6 | 0 5 3"},
      // ")" then ";" ends the parse with nodes open.
      {kABCD, "((A:1.0,B:2.0);", "(1,2):1 (1,2):2 ():0 ():0 | 0 0"},
      {kABCD, "((A:1,B:2):3);", "(1,2):1 (1,2):2 ():0 ():0 | 0 3"},
      // ")" then ")": the second stands in for the ":", the length is
      // empty, and the ":" after it starts an empty name: language 1.
      {kABCD, "((A:1,B:2)):5;", "(1):5 (1,2):2 ():0 ():0 | 0 0"},
      // Empty lengths are 0 and leave the "," or ")" in force.
      {kABCD, "(A:,B:2);", "(1):0 (1):2 ():0 ():0 | 0"},
      {kABCD, "(A:1,B:);", "(1):1 (1):0 ():0 ():0 | 0"},
      // A sign or an exponent ends the number and starts a leaf name that
      // swallows the next element.
      {kABCD, "(A:-0.5,B:1);", "(1):0 ():0 ():0 ():0 | 0"},
      {kABCD, "(A:1e-3,B:1);", "(1):1 ():0 ():0 ():0 | 0"},
      // Leaves outside every node.
      {kABCD, "A:1.0,B:2.0;", "():1 ():2 ():0 ():0 |"},
      {kABCD, ";(A:1);", "():0 ():0 ():0 ():0 |"},
      // A ")" with nothing open closes nothing, and DEPTH stays 0: the
      // next node is again at depth 1.
      {kABCD, "(A:1):2):4,(B:1):3;", "(1):1 (2):1 ():0 ():0 | 2 3"},
      {kABCD, "):4,(A:1);", "(1):1 ():0 ():0 ():0 | 0"},
      // A leaf without a length: its name runs to the next ":", here one
      // of a later leaf, or else to LAST.
      {kABCD, "(A:1,B);C:1", "(1):1 ():0 ():0 ():0 | 0"},
      {kABCD, "(A:1,B);", "(1):1 ():0 ():0 ():0 | 0"},
      // A length whose digits cross into the next record.
      {kABCD, "(A:" + std::string(1020, '0') + "15,B:2);", "(1):15 (1):2 ():0 ():0 | 0"},
      // The blanks of a short first record begin a name and swallow C.
      {kABCD, "(A:1," + std::string(1019, ' ') + "C:1,D:2);", "(1):1 ():0 ():0 (1):2 | 0"},
      {{}, "(A:1,(B:2):3);", "| 0 3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parsed(c.names, *treeInRecords(c.text)), c.index) << c.text;
  }
}

// Texts that stop before their ";": the scan ends at LAST and never looks
// past it (the positions after LAST hold 'X', which would start a name).
TEST(ParseTree, ScanEndsAtLast) {
  struct Case {
    std::string text;
    std::string index;
  };
  const Case cases[] = {
      {"(A:1", "(1):1 ():0 ():0 ():0 | 0"},          {"(A:1,B:", "(1):1 (1):0 ():0 ():0 | 0"},
      {"(A:1,B", "(1):1 ():0 ():0 ():0 | 0"},        {"(A:1)", "(1):1 ():0 ():0 ():0 | 0"},
      {"(A:1):", "(1):1 ():0 ():0 ():0 | 0"},        {"(A:1):5", "(1):1 ():0 ():0 ():0 | 5"},
      {"((A:1):2,", "(1,2):1 ():0 ():0 ():0 | 0 2"}, {"", "():0 ():0 ():0 ():0 |"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parsed(kABCD, *treeEndingAt(c.text)), c.index) << c.text;
  }
}

TEST(ParseTree, ResetsTheWholeIndex) {
  const auto languages = languagesOf(kABCD);
  auto index = std::make_unique<TreeIndex>();
  parseTree(*treeInRecords("((A:1,B:1):1,(C:1,D:1):1):7;"), *languages, *index);
  parseTree(*treeInRecords("(A:2);"), *languages, *index);
  EXPECT_EQ(dump(*index, 4), "(1):2 ():0 ():0 ():0 | 0");
}

std::string nested(int depth) {
  std::string text(static_cast<std::size_t>(depth), '(');
  text += "A:1";
  for (int i = 0; i < depth; ++i) text += "):1";
  return text + ";";
}

TEST(ParseTree, HundredNestedNodesFillTheAncestorList) {
  const auto languages = languagesOf(kABCD);
  auto index = std::make_unique<TreeIndex>();
  parseTree(*treeInRecords(nested(100)), *languages, *index);
  EXPECT_EQ(index->NNODE, 100);
  ASSERT_EQ(index->NANC[1], 100);
  for (int32_t j = 1; j <= 100; ++j) EXPECT_EQ(index->ANC[1][j], j);
  EXPECT_EQ(index->NODELEN[100], 1.0f);
}

TEST(ParseTree, HundredAndFirstNodeIsAFailure) {
  const auto languages = languagesOf(kABCD);
  const std::string siblings = [] {
    std::string text = "(";
    for (int i = 0; i < 100; ++i) text += "(A:1):1,";
    return text + "B:1);";
  }();
  for (const std::string& text : {nested(101), siblings}) {
    auto index = std::make_unique<TreeIndex>();
    const auto tree = treeInRecords(text);
    auto ended = runInProcess("", [&] { parseTree(*tree, *languages, *index); });
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(failureLine(ended.error), "F6662: READ(CON)");
  }
}

TEST(ParseTree, OverflowingLengthIsAFault) {
  const auto languages = languagesOf(kABCD);
  auto index = std::make_unique<TreeIndex>();
  const auto tree = treeInRecords("(A:1" + std::string(39, '0') + ");");
  auto ended = runInProcess("", [&] { parseTree(*tree, *languages, *index); });
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(failureLine(ended.error), "M6104: MATH");
}

// collectTreeText over in-memory standard input: "" when it returned, else
// the failure line; `next` gets the first character of the record after.
struct Collected {
  std::string failure;
  int32_t LAST = 0;
  std::string text;  // positions 1..LAST
  char next = 0;
};

Collected collect(const std::string& input) {
  Collected result;
  auto tree = std::make_unique<TreeText>();
  auto ended = runInProcess(input, [&] {
    RecordReader reader;
    result.LAST = collectTreeText(reader, *tree);
    result.text.assign(tree->text + 1, static_cast<std::size_t>(tree->LAST));
    reader.nextRecord();
    result.next = reader.readChar();
  });
  result.failure = failureLine(ended.error);
  if (result.LAST == 0) result.LAST = tree->LAST;
  return result;
}

std::string blanks(std::size_t n) { return std::string(n, ' '); }

TEST(CollectTreeText, OneLineIsOneRecord) {
  const auto c = collect("((A:1,B:2):3);\r\nZ\n");
  EXPECT_EQ(c.LAST, 1024);
  EXPECT_EQ(c.text, "((A:1,B:2):3);" + blanks(1010));
  EXPECT_EQ(c.next, 'Z');
}

TEST(CollectTreeText, RecordsOfExactly1024RunOnAcrossTheBoundaries) {
  const std::string first = "(" + std::string(1023, 'a');
  const std::string second(1024, 'b');
  const auto c = collect(first + "\n" + second + "\n:1);\nZ");
  EXPECT_EQ(c.LAST, 3072);
  EXPECT_EQ(c.text, first + second + ":1);" + blanks(1020));
  EXPECT_EQ(c.next, 'Z');
}

TEST(CollectTreeText, LongLinesGiveTheirFirst1024Characters) {
  const std::string line = "(A:1);" + std::string(2000, 'x');
  const auto c = collect(line + "\nZ\n");
  EXPECT_EQ(c.LAST, 1024);
  EXPECT_EQ(c.text, line.substr(0, 1024));
  EXPECT_EQ(c.next, 'Z');
}

TEST(CollectTreeText, SemicolonAnywhereEndsTheCollection) {
  const auto c = collect("(A:1,B\n;C:2);\nZ\n");
  EXPECT_EQ(c.LAST, 2048);
  EXPECT_EQ(c.next, 'Z');
  // Only the record just read is searched: the ";" past column 1024 of a
  // long line is discarded with it.
  const auto d = collect("(A:1" + std::string(1020, 'x') + ";\n);\nZ\n");
  EXPECT_EQ(d.LAST, 2048);
  EXPECT_EQ(d.next, 'Z');
}

TEST(CollectTreeText, EndOfInputBeforeSemicolon) {
  EXPECT_EQ(collect("(A:1,\nB:2)\n").failure, "F6501: READ(CON)");
  EXPECT_EQ(collect("").failure, "F6501: READ(CON)");
}

std::string records(int count, const std::string& last) {
  std::string input;
  for (int i = 1; i < count; ++i) input += "(\n";
  return input + last;
}

TEST(CollectTreeText, HundredNinetyFiveRecordsFitAndNoMore) {
  const auto fitsExactly = collect(records(195, ";\nZ\n"));
  EXPECT_EQ(fitsExactly.failure, "");
  EXPECT_EQ(fitsExactly.LAST, 199680);
  EXPECT_EQ(fitsExactly.next, 'Z');
  // The 196th record is still taken, so input that simply ends reports
  // end of input; a 196th record that is there overfills the text.
  EXPECT_EQ(collect(records(195, "(\n")).failure, "F6501: READ(CON)");
  EXPECT_EQ(collect(records(196, ";\n")).failure, "F6661: READ(CON)");
}

}  // namespace
}  // namespace treeagree
