/*
 * Pins down the text of formatted numbers and the exact bytes a RecordWriter sends out. The
 * formatting tests compare whole fields, blanks included. The writer tests build a new writer
 * inside runInProcess and look at the captured output or error text afterwards. Their expected
 * bytes rest on one rule: a line's end is written by what follows it, not by its own record.
 */
#include "records/record_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

#include "in_process.h"

namespace treeagree {
namespace {

using testing::failureLine;
using testing::runInProcess;

TEST(FormatFixed, Width9With4Decimals) {
  struct Case {
    float value;
    const char* field;
  };
  const Case cases[] = {
      {0.0f, "    .0000"},
      {-0.0f, "    .0000"},
      {0.5f, "    .5000"},
      {-0.5f, "   -.5000"},
      {1.0f, "   1.0000"},
      {-1.0f, "  -1.0000"},
      {0.71428573f, "    .7143"},
      {0.6666667f, "    .6667"},
      {0.03125f, "    .0313"},   // halfway: away from zero, not to even
      {-0.03125f, "   -.0313"},
      {0.99996f, "   1.0000"},
      {0.0009920635f, "    .0010"},
      {-0.00004f, "    .0000"},  // rounds to zero: no sign
      {std::bit_cast<float>(0x3851B718u), "    .0001"},  // just above 0.00005
      {std::bit_cast<float>(0x3851B717u), "    .0000"},  // 0.00005f lies just below
      {1000.0f, "1000.0000"},
      {1234.5678f, "1234.5680"},  // 7 significant digits, then zeros
      {-1000.0f, "*********"},
      {100000.0f, "*********"},
      {999.99995f, " 999.9999"},  // the float lies below the halfway point
      {1e-45f, "    .0000"},
  };
  for (const Case& c : cases) {
    // Hexfloat keeps neighbouring floats apart in a failure message: 0x3851B717 and 0x3851B718
    // would both print as 5e-05 by default.
    EXPECT_EQ(formatFixed(c.value, 9, 4), c.field) << std::hexfloat << c.value;
  }
}

TEST(FormatFixed, OtherWidthsAndDecimals) {
  EXPECT_EQ(formatFixed(2.5f, 4, 0), "  3.");
  // Without decimals the zero before the point stays, as the field would otherwise hold no digit;
  // with one decimal it is dropped.
  EXPECT_EQ(formatFixed(0.25f, 4, 0), "  0.");
  EXPECT_EQ(formatFixed(0.25f, 4, 1), "  .3");
  EXPECT_EQ(formatFixed(12345678.0f, 12, 2), " 12345680.00");
  EXPECT_EQ(formatFixed(99999992.0f, 12, 0), "   99999990.");
  EXPECT_EQ(formatFixed(99999999.0f, 12, 0), "  100000000.");  // the float is 1e8
  EXPECT_EQ(formatFixed(0.5f, 3, 4), "***");
}

TEST(FormatInteger, Table) {
  EXPECT_EQ(formatInteger(14, 14), "            14");
  EXPECT_EQ(formatInteger(0, 8), "       0");
  EXPECT_EQ(formatInteger(-5, 3), " -5");
  EXPECT_EQ(formatInteger(12248775, 8), "12248775");
  // Spelled as a subtraction because 2147483648 does not fit an int. The 11 characters leave three
  // blanks in 14 columns but overflow 8.
  EXPECT_EQ(formatInteger(-2147483647 - 1, 14), "   -2147483648");
  EXPECT_EQ(formatInteger(-2147483647 - 1, 8), "********");
  EXPECT_EQ(formatInteger(100, 2), "**");
}

TEST(RecordWriter, LateLineEnds) {
  auto ended = runInProcess("", [] {
    RecordWriter writer;
    writer.endRecord();
    writer.putText(" AB");
    writer.endRecord();
    writer.endRecord();
    writer.endLine();
    writer.finishAtExit();
  });
  // The first, empty record only opens a line; AB is preceded by that line's end, the next empty
  // record ends AB's line, and endLine and finishAtExit together add the last two.
  EXPECT_EQ(ended.output, "\r\nAB\r\n\r\n\r\n");
}

TEST(RecordWriter, LineControlCharacters) {
  struct Case {
    const char* first;  // the record written while no line is open
    const char* second;
    const char* bytes;
  };
  // In the first row the blank adds nothing before A, then the 1 ends A's line and sends form
  // feed, CR, blank, CR before X.
  const Case cases[] = {
      {" A", "1X", "A\r\n\f\r \rX"},
      {"1A", "0B", "\r\n\f\r \rA\r\n\r\nB"},
      {"0A", "+B", "\r\nA\rB"},
      {"+A", "xB", "\rA\r\nB"},
  };
  for (const Case& c : cases) {
    auto ended = runInProcess("", [&] {
      RecordWriter writer;
      writer.putText(c.first);
      writer.endRecord();
      writer.putText(c.second);
      writer.endRecord();
    });
    EXPECT_EQ(ended.output, c.bytes) << c.first << " " << c.second;
  }
}

TEST(RecordWriter, WriteFailures) {
  struct Case {
    WriteStatus status;
    const char* failure;  // "" when the run goes on
  };
  const Case cases[] = {
      {WriteStatus::kDeviceFull, "F6422: WRITE(CON)"},
      {WriteStatus::kAccessDenied, "F6421: WRITE(CON)"},
      {WriteStatus::kOtherError, ""},
  };
  for (const Case& c : cases) {
    // Set only after the last writer call, so it stays false when a failure ends the run part way.
    bool wentOn = false;
    auto ended = runInProcess(
        "",
        [&] {
          RecordWriter writer;
          writer.endRecord();  // nothing to write after the control character
          writer.endLine();
          writer.writeRaw("raw");
          writer.putText(" text");
          writer.endRecord();
          wentOn = true;
        },
        false, [&](MemoryPlatform& p) { p.failOutputWith(c.status); });
    EXPECT_EQ(failureLine(ended.error), c.failure);
    EXPECT_EQ(wentOn, c.failure[0] == '\0');
  }
}

}  // namespace
}  // namespace treeagree
