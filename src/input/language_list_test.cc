/*
 * Reads a language list and then the matrix sections from one in-memory input, as a run does. The
 * list's count decides how many rows follow, so a list that took one record too many or too few
 * would shift everything after it. The record read last exposes such a shift.
 */
#include "input/language_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "in_process.h"
#include "input/distance_matrix.h"
#include "records/record_reader.h"

namespace treeagree {
namespace {

using testing::failureLine;
using testing::runInProcess;

struct Read {
  std::unique_ptr<LanguageTable> table = std::make_unique<LanguageTable>();
  std::unique_ptr<DistanceMatrix> matrix = std::make_unique<DistanceMatrix>();
  std::string failure;
  std::string next;  // the first 10 characters of the record after the sections
};

Read readSections(const std::string& input) {
  Read read;
  auto ended = runInProcess(input, [&] {
    RecordReader reader;
    clearLanguageTable(*read.table);
    read.table->NLANG = readLanguageList(reader, *read.table);
    readDistanceMatrix(reader, read.table->NLANG, *read.matrix);
    reader.nextRecord();
    for (int k = 0; k < 10; ++k) read.next += reader.readChar();
  });
  read.failure = failureLine(ended.error);
  return read;
}

std::string name(const LanguageTable& table, int slot) {
  return std::string(table.slot[slot], kSlotLength);
}

// Two records numbered 5 fill slots 1 and 2, and neither -1 nor 99 ends the list; only 0 does,
// leaving NLANG at 4. The name starts after column 8, so the extra blank before Ana is kept, and
// ABCDEFGHIJKLM is cut to 10 characters. A blank name still takes slot 4.
TEST(LanguageList, NamesByPlaceWhateverTheNumbers) {
  Read read = readSections(
      "    5   Anabel\n    5    Ana\n   -1   ABCDEFGHIJKLM\n   99   \n    0   Ignored\n"
      "\n\n\n       0.50\n       0.70   0.60\n       1234    -15,3\n\nTREE");
  ASSERT_EQ(read.failure, "");
  EXPECT_EQ(read.table->NLANG, 4);
  EXPECT_EQ(name(*read.table, 1), "Anabel" + std::string(94, ' '));
  EXPECT_EQ(name(*read.table, 2), " Ana" + std::string(96, ' '));
  EXPECT_EQ(name(*read.table, 3), "ABCDEFGHIJ" + std::string(90, ' '));
  EXPECT_EQ(name(*read.table, 4), std::string(100, ' '));
  EXPECT_EQ(name(*read.table, 5), std::string(100, ' '));
  EXPECT_EQ(read.matrix->entry[4][3], 0.03f);  // the rows of four languages follow
  EXPECT_EQ(read.next, "TREE      ");
}

// The row loop starts at language 2, so NLANG 0 and 1 both read none. The second input also shows
// that #1F is accepted in an ignored record's integer field.
TEST(LanguageList, EmptyAndSingleLists) {
  // A blank first record ends the list: no matrix rows, but the ignored
  // records are still read.
  for (const char* input : {"\n\n\n\n\nTREE", "    0\n  #1F\n    7\n\n    0\nTREE",
                            "    1   A\n    0\n\n\n\n\nTREE"}) {
    Read read = readSections(input);
    EXPECT_EQ(read.failure, "") << input;
    EXPECT_EQ(read.next, "TREE      ") << input;
  }
}

// A reader that looked for a terminator after name 100 would take the first ignored record, and
// the matrix would start one record late. Row i carries i - 1 fields of seven columns.
TEST(LanguageList, HundredNamesNeedNoTerminator) {
  std::string input;
  for (int i = 1; i <= 100; ++i) input += "    1   L" + std::to_string(i) + "\n";
  // The next record is the first ignored one, then two more, then rows.
  input += "\n\n\n";
  for (int i = 2; i <= 100; ++i) {
    input += "       ";
    for (int k = 1; k < i; ++k) input += "   0.01";
    input += "\n";
  }
  input += "\nTREE";
  Read read = readSections(input);
  ASSERT_EQ(read.failure, "");
  EXPECT_EQ(read.table->NLANG, 100);
  EXPECT_EQ(name(*read.table, 100).substr(0, 5), "L100 ");
  EXPECT_EQ(read.matrix->entry[100][99], 0.01f);
  EXPECT_EQ(read.next, "TREE      ");
}

TEST(LanguageList, FailuresEndTheRead) {
  EXPECT_EQ(readSections("    1   A\n    2   B\n    0\n\n\n").failure, "F6501: READ(CON)");
  EXPECT_EQ(readSections("   1x\n").failure, "F6101: READ(CON)");
  // The 0.5 lies within the seven skipped columns, so the row's only field is blank, which is no
  // failure.
  EXPECT_EQ(readSections("    1   A\n    2   B\n    0\n\n\n\n  0.5\n\nTREE").failure, "");
}

}  // namespace
}  // namespace treeagree
