#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <string>

#include "in_process.h"
#include "tree/tree.h"
#include "tree_fixtures.h"

namespace treeagree {
namespace {

using fixtures::languagesOf;
using fixtures::treeEndingAt;
using fixtures::treeInRecords;
using testing::failureLine;
using testing::runInProcess;

std::string hex(uint32_t bits) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", bits);
  return text;
}

std::string bitsOf(float value) { return hex(std::bit_cast<uint32_t>(value)); }

TEST(FindLanguage, PrefixMatchFirstInListOrder) {
  const auto languages = languagesOf({"Anabel", "Ana", "Bel"});
  struct Case {
    std::string name;
    int32_t language;
  };
  const Case cases[] = {
      {"Ana", 1},
      {"Anab", 1},
      {"Anabel", 1},
      {"Ana ", 2},  // the blank meets the blank after Ana, not Anabel's b
      {"Anabel    ", 1},
      {"Bel", 3},
      {"B", 3},
      {"", 1},
      {"Anabelle", 4},
      {"ana", 4},
      {" Ana", 4},
      {"Anabel     ", 1},  // blanks past the 10th character meet blanks
      {"Anabel    x", 4},  // a slot has nothing but blanks after the 10th
      {std::string("A\0", 2), 4},
  };
  for (const Case& c : cases) {
    // The name starts at position 3 so that POS moving backwards shows.
    const auto tree = treeInRecords("((" + c.name + ":1);");
    int32_t POS = 3;
    EXPECT_EQ(findLanguage(*tree, *languages, POS), c.language) << '"' << c.name << '"';
    EXPECT_EQ(POS, 3 + static_cast<int32_t>(c.name.size())) << '"' << c.name << '"';
  }
}

TEST(FindLanguage, TenCharacterNamesMatchTheirCutLongerListEntries) {
  const auto languages = languagesOf({"Indonesian", "Ind"});  // "Indonesian" is 10 long
  struct Case {
    std::string name;
    int32_t language;
  };
  const Case cases[] = {
      {"Indonesian", 1},
      {"Indonesia", 1},
      {"Indonesians", 3},
      {"Ind ", 2},
  };
  for (const Case& c : cases) {
    const auto tree = treeInRecords(c.name + ":1;");
    int32_t POS = 1;
    EXPECT_EQ(findLanguage(*tree, *languages, POS), c.language) << c.name;
  }
}

// A slot is 100 characters long; past them it compares as blanks, so the
// blank-tail rule holds at every name length.
TEST(FindLanguage, NamesLongerThanASlotMatchOnlyWithBlankTails) {
  const auto languages = languagesOf({"Ab", "A"});
  struct Case {
    std::string name;
    int32_t language;
  };
  const Case cases[] = {
      {"A" + std::string(99, ' '), 2},       {"A" + std::string(100, ' '), 2},
      {"A" + std::string(150, ' '), 2},      {"Ab" + std::string(2000, ' '), 1},
      {"A" + std::string(99, ' ') + "x", 3}, {"A" + std::string(149, ' ') + "x", 3},
  };
  for (const Case& c : cases) {
    const auto tree = treeInRecords(c.name + ":1;");
    int32_t POS = 1;
    EXPECT_EQ(findLanguage(*tree, *languages, POS), c.language) << c.name.size();
    EXPECT_EQ(POS, 1 + static_cast<int32_t>(c.name.size()));
  }
}

TEST(FindLanguage, EmptyListAnswersOne) {
  const auto languages = languagesOf({});
  const auto tree = treeInRecords("A:1;");
  int32_t POS = 1;
  EXPECT_EQ(findLanguage(*tree, *languages, POS), 1);
  EXPECT_EQ(POS, 2);
}

// The name runs into LAST: nothing matches, not even a language whose slot
// continues with the characters stored after LAST.
TEST(FindLanguage, NameWithoutColonBeforeLastMatchesNothingAndStopsOnLast) {
  const auto languages = languagesOf({"AnaX", "Ana"});
  const auto tree = treeEndingAt("(Ana");
  int32_t POS = 2;
  EXPECT_EQ(findLanguage(*tree, *languages, POS), 3);
  EXPECT_EQ(POS, 4);
}

TEST(FindLanguage, ColonOnLastEndsTheName) {
  const auto languages = languagesOf({"Bel"});
  const auto tree = treeEndingAt("(Bel:");
  int32_t POS = 2;
  EXPECT_EQ(findLanguage(*tree, *languages, POS), 1);
  EXPECT_EQ(POS, 5);
}

TEST(TenthPower, SquareAndMultiplyBits) {
  struct Case {
    int32_t m;
    uint32_t bits;
  };
  // clang-format off
  const Case cases[] = {
      {1, 0x3DCCCCCD},
      {2, 0x3C23D70B},
      {3, 0x3A83126F},
      {4, 0x38D1B719},
      {5, 0x3727C5AE},
      {6, 0x358637BF},
      {37, 0x02081CF6},  // the last normal
      {38, 0x006CE3F8},  // the first subnormal
      {45, 0x00000001},
      {46, 0x00000000},
      {1000, 0x00000000},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(bitsOf(tenthPower(c.m)), hex(c.bits)) << "m=" << c.m;
}

TEST(ReadBranchLength, DigitByDigitValuesAndEndPositions) {
  struct Case {
    const char* text;  // from the start position 2, after a ':'
    uint32_t bits;
    int32_t pos;  // POS afterwards
  };
  const Case cases[] = {
      {"0.1,", 0x3DCCCCCD, 4},
      {"12)", 0x41400000, 3},
      {"5;", 0x40A00000, 2},
      {".5,", 0x3F000000, 3},
      {"3.,", 0x40400000, 3},
      {",", 0x00000000, 1},
      {")", 0x00000000, 1},
      {"1.2.3", 0x3F99999A, 4},
      {"-0.5", 0x00000000, 1},
      {"1e-3", 0x3F800000, 2},
      {"0.05,", 0x3D4CCCCE, 5},  // not the nearest float, 0x3D4CCCCD
      {"0.9,", 0x3F666667, 4},   // not 0x3F666666
      {"0.01,", 0x3C23D70B, 5},  // not 0x3C23D70A
      {"123.456,", 0x42F6E979, 8},
      {"0000000000000000000000000000000000000000001,", 0x3F800000, 44},
      // 17 digits: ((v x 10) + k) - 1 in double decides the last bit; the
      // direct v x 10 + d would give 0x5B0DDB0C.
      {"39928813624365234,", 0x5B0DDB0D, 18},
      {"584526680710703842101782,", 0x66F78E84, 25},
      {"340282346638528859811704183484516925440,", 0x7F7FFFFF, 40},
  };
  for (const Case& c : cases) {
    const auto tree = treeInRecords(std::string(":") + c.text);
    int32_t POS = 2;
    EXPECT_EQ(bitsOf(readBranchLength(*tree, POS)), hex(c.bits)) << c.text;
    EXPECT_EQ(POS, c.pos) << c.text;
  }
}

TEST(ReadBranchLength, FractionDigitsPastTheFortyFifthAddNothing) {
  const std::string digits = "0." + std::string(44, '0') + "99";
  const auto tree = treeInRecords(":" + digits + ",");
  int32_t POS = 2;
  // Digit 45 adds 9 times the smallest subnormal; digit 46 adds 9 x 0.
  EXPECT_EQ(bitsOf(readBranchLength(*tree, POS)), "00000009");
  EXPECT_EQ(POS, 1 + static_cast<int32_t>(digits.size()));
}

TEST(ReadBranchLength, DigitsRunningUpToLastEndOnLast) {
  struct Case {
    const char* text;
    int32_t start;
    uint32_t bits;
  };
  const Case cases[] = {
      {"(A:15", 4, 0x41700000},
      {"(A:1.25", 4, 0x3FA00000},
      {"(A:1.", 4, 0x3F800000},
      {"(A:", 4, 0x00000000},  // starts after LAST: empty, POS back on LAST
  };
  for (const Case& c : cases) {
    const auto tree = treeEndingAt(c.text);
    int32_t POS = c.start;
    EXPECT_EQ(bitsOf(readBranchLength(*tree, POS)), hex(c.bits)) << c.text;
    EXPECT_EQ(POS, tree->LAST) << c.text;
  }
}

TEST(ReadBranchLength, IntegerPartBeyondFloatRangeIsOverflowFault) {
  const char* texts[] = {
      "1000000000000000000000000000000000000000",  // 40 digits
      "999999999999999999999999999999999999999",   // 39 digits
      "340282356779733661637539395458142568448.5",
  };
  for (const char* text : texts) {
    const auto tree = treeInRecords(std::string(":") + text + ",");
    auto ended = runInProcess("", [&] {
      int32_t POS = 2;
      readBranchLength(*tree, POS);
    });
    EXPECT_EQ(ended.status, 1) << text;
    EXPECT_EQ(failureLine(ended.error), "M6104: MATH") << text;
    EXPECT_EQ(ended.output, "");
  }
}

}  // namespace
}  // namespace treeagree
