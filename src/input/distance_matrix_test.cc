/*
 * Feeds in-memory records to the matrix reader and checks the entries, the failure line and the
 * record that follows. Reading that record shows that the sections took exactly their own records.
 */
#include "input/distance_matrix.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "in_process.h"
#include "records/record_reader.h"

namespace treeagree {
namespace {

using testing::failureLine;
using testing::runInProcess;

struct Read {
  // make_unique value-initialises the matrix, which gives readDistanceMatrix the zeroes it
  // requires.
  std::unique_ptr<DistanceMatrix> matrix = std::make_unique<DistanceMatrix>();
  std::string failure;
  std::string next;  // the first 10 characters of the record after the sections
};

// The sections after a list of NLANG languages.
Read readMatrix(int32_t NLANG, const std::string& input) {
  Read read;
  auto ended = runInProcess(input, [&] {
    RecordReader reader;
    readDistanceMatrix(reader, NLANG, *read.matrix);
    reader.nextRecord();
    for (int k = 0; k < 10; ++k) read.next += reader.readChar();
  });
  read.failure = failureLine(ended.error);
  return read;
}

TEST(DistanceMatrix, RowsOfSevenColumnFieldsWithTwoImpliedDecimals) {
  // Digits without a point get two decimals, so 1234 is 12.34. A comma ends its field early: -15
  // gives -0.15, and the 3 after it is the next field, 0.03.
  Read read = readMatrix(4, "\n\n\n       0.50\n       0.70   0.60\n       1234    -15,3\n\nTREE");
  ASSERT_EQ(read.failure, "");
  EXPECT_EQ(read.matrix->entry[2][1], 0.5f);
  EXPECT_EQ(read.matrix->entry[3][1], 0.7f);
  EXPECT_EQ(read.matrix->entry[3][2], 0.6f);
  EXPECT_EQ(read.matrix->entry[4][1], 12.34f);
  EXPECT_EQ(read.matrix->entry[4][2], -0.15f);
  EXPECT_EQ(read.matrix->entry[4][3], 0.03f);
  EXPECT_EQ(read.next, "TREE      ");
}

TEST(DistanceMatrix, FailuresEndTheRead) {
  // The ignored records still read columns 2-5 as an integer field.
  EXPECT_EQ(readMatrix(0, "  x\n").failure, "F6101: READ(CON)");
  EXPECT_EQ(readMatrix(2, "\n\n").failure, "F6501: READ(CON)");
  // The x falls inside the first real field, columns 8 to 14.
  EXPECT_EQ(readMatrix(2, "\n\n\n       12x5\n").failure, "F6103: READ(CON)");
}

}  // namespace
}  // namespace treeagree
