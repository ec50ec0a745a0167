/*
 * Drives the numeric decoders and RecordReader over in-memory input and checks values, padding and
 * failure codes. Each piece of code under test runs inside runInProcess, because a failed decode
 * or read ends the run instead of returning; results therefore leave through variables captured by
 * reference, and the failure is read from the captured error text. The decoder tables call the
 * decoders directly, while the reader tests go through readRecords, or runInProcess itself, and
 * lay out columns the way a caller would. A reader has to be built inside the callback, since its
 * constructor asks currentPlatform() whether input is a terminal.
 */
#include "records/record_reader.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "in_process.h"

namespace treeagree {
namespace {

using testing::failureLine;
using testing::runInProcess;

// "" when the text decodes, else the failure line.
std::string integerOutcome(std::string_view text, int32_t& value) {
  // The assignment is never reached when decodeInteger fails, so value keeps what the caller put
  // there and means nothing unless the returned line is empty.
  auto ended = runInProcess("", [&] { value = decodeInteger(text); });
  return failureLine(ended.error);
}

std::string realOutcome(std::string_view text, int decimals, uint32_t& bits) {
  // Comparing bits rather than floats keeps -0.0 (0x80000000) apart from 0.0, which == would treat
  // as equal, and pins the rounding to the last bit.
  auto ended = runInProcess("", [&] { bits = std::bit_cast<uint32_t>(decodeReal(text, decimals)); });
  return failureLine(ended.error);
}

TEST(DecodeInteger, Table) {
  struct Case {
    std::string_view text;
    int32_t value;
    const char* failure;  // "" when it decodes
  };
  // Rows near the limits fix the order of the checks. "#80000000" is 2147483648, one too many when
  // positive but valid after a minus. The 23-digit row stays out of range because accumulate
  // saturates instead of wrapping. "##" takes radix 16 from the empty prefix, then fails on the
  // second hash, while "0#" fails on its radix before any digit is needed. Texts holding a NUL
  // need an explicit length, or the literal would stop there.
  const Case cases[] = {
      {"", 0, ""},
      {"12", 12, ""},
      {"012", 12, ""},
      {"-3", -3, ""},
      {"+", 0, ""},
      {"-", 0, ""},
      {"2147483647", 2147483647, ""},
      {"-2147483648", -2147483647 - 1, ""},
      {"2147483648", 0, "F6100: READ(CON)"},
      {"-2147483649", 0, "F6100: READ(CON)"},
      {"99999999999999999999999", 0, "F6100: READ(CON)"},
      {"1.0", 0, "F6101: READ(CON)"},
      {"1-", 0, "F6101: READ(CON)"},
      {"+-1", 0, "F6101: READ(CON)"},
      {"A", 0, "F6101: READ(CON)"},
      {"\x80", 0, "F6101: READ(CON)"},
      {"#1F", 31, ""},
      {"#1f", 31, ""},
      {"2#101", 5, ""},
      {"-2#101", -5, ""},
      {"36#zz", 35 * 36 + 35, ""},
      {"#", 0, ""},
      {"#7FFFFFFF", 2147483647, ""},
      {"#80000000", 0, "F6100: READ(CON)"},
      {"-#80000000", -2147483647 - 1, ""},
      {"1#1", 0, "F6303: READ(CON)"},
      {"37#1", 0, "F6303: READ(CON)"},
      {"0#", 0, "F6303: READ(CON)"},
      {"##", 0, "F6302: READ(CON)"},
      {"2#1#", 0, "F6302: READ(CON)"},
      {"2#2", 0, "F6101: READ(CON)"},
      {"#G", 0, "F6101: READ(CON)"},
      {"x#1", 0, "F6101: READ(CON)"},
      {"2#-1", 0, "F6101: READ(CON)"},
      {std::string_view("12\0x", 4), 12, ""},
      {std::string_view("\0", 1), 0, ""},
  };
  for (const Case& c : cases) {
    int32_t value = 0;
    std::string failure = integerOutcome(c.text, value);
    EXPECT_EQ(failure, c.failure) << "text '" << c.text << "'";
    // The value column of a failing row is only a filler, so it is not compared.
    if (failure.empty()) {
      EXPECT_EQ(value, c.value) << "text '" << c.text << "'";
    }
  }
}

TEST(DecodeReal, Table) {
  struct Case {
    std::string_view text;
    int decimals;
    uint32_t bits;
    const char* failure;
  };
  // Traced: "1.5-3" has digits 15 and one written decimal, so the power is -3 - 1 = -4 and the
  // result 0.0015; "15E2" has two implied decimals, so the power is 2 - 2 = 0 and the result 15.
  // Overflow has two codes: 1E309 exceeds double (F6102), 1.0E+39 fits double but not float
  // (F6104). 1E-400 has magnitude -399, just inside the early cutoff, so from_chars is what finds
  // it too small. Unlike in decodeInteger, a NUL is a bad character here.
  const Case cases[] = {
      {"", 2, 0x00000000, ""},
      {"1234", 2, 0x414570A4, ""},  // the float nearest the decimal 12.34
      {"0.5", 2, 0x3F000000, ""},
      {"-15", 2, 0xBE19999A, ""},   // -0.15
      {"1.5E2", 2, 0x43160000, ""},
      {"1.5-3", 2, 0x3AC49BA6, ""},  // 0.0015
      {"15E2", 2, 0x41700000, ""},   // implied decimals apply before the exponent
      {"15d+2", 2, 0x41700000, ""},
      {"1.5e+2", 2, 0x43160000, ""},
      {"12.5", 2, 0x41480000, ""},
      {".5", 2, 0x3F000000, ""},
      {"3.", 2, 0x40400000, ""},
      {"-", 2, 0x80000000, ""},
      {"+", 2, 0x00000000, ""},
      {".", 2, 0x00000000, ""},
      {"-.", 2, 0x80000000, ""},
      {"-0", 2, 0x80000000, ""},
      {"000", 2, 0x00000000, ""},
      {"3", 0, 0x40400000, ""},
      {"1E-50", 2, 0x00000000, ""},      // below float: zero, no failure
      {"1E-40", 0, 0x000116C2, ""},      // a subnormal float
      {"1E-400", 0, 0x00000000, ""},     // below double: zero as well
      {"-1E-400", 0, 0x80000000, ""},
      {"1.0E+39", 2, 0, "F6104: READ(CON)"},
      {"3.4028236E38", 2, 0, "F6104: READ(CON)"},
      {"3.4028234E38", 2, 0x7F7FFFFF, ""},
      {"1E309", 0, 0, "F6102: READ(CON)"},
      {"1E99999999999999999999", 0, 0, "F6102: READ(CON)"},
      {"12x5", 2, 0, "F6103: READ(CON)"},
      {"1.2.3", 2, 0, "F6103: READ(CON)"},
      {"1E", 2, 0, "F6103: READ(CON)"},
      {"1E+", 2, 0, "F6103: READ(CON)"},
      {"1-", 2, 0, "F6103: READ(CON)"},
      {"E5", 2, 0, "F6103: READ(CON)"},
      {".E5", 2, 0, "F6103: READ(CON)"},
      {"1Q5", 2, 0, "F6103: READ(CON)"},
      {"1E5x", 2, 0, "F6103: READ(CON)"},
      {"++1", 2, 0, "F6103: READ(CON)"},
      {std::string_view("1\0", 2), 2, 0, "F6103: READ(CON)"},
  };
  for (const Case& c : cases) {
    uint32_t bits = 0;
    std::string failure = realOutcome(c.text, c.decimals, bits);
    EXPECT_EQ(failure, c.failure) << "text '" << c.text << "'";
    if (failure.empty()) {
      EXPECT_EQ(bits, c.bits) << "text '" << c.text << "' gave " << std::hex << bits;
    }
  }
}

// Converting the decimal to double first and then to float differs from a
// direct decimal-to-float conversion when the double lands on a float
// midpoint: the text must take the double-then-single road.
TEST(DecodeReal, RoundsThroughDouble) {
  // 1 + 2^-24 + 2^-60: nearest float is 1 + 2^-23, but the nearest double is
  // 1 + 2^-24 exactly (a tie), which rounds to even: 1.0.
  uint32_t bits = 0;
  // With more than 15 significant digits this text cannot use the exact shortcut, so it exercises
  // the from_chars branch and the cast to float after it.
  EXPECT_EQ(realOutcome("1.0000000596046447753906250000000008673617379884", 0, bits), "");
  EXPECT_EQ(bits, 0x3F800000u);
}

// Reads one record through `layout` and returns what the layout produced.
template <typename Layout>
testing::Ended readRecords(std::string_view input, Layout layout, std::size_t chunk = 0,
                           bool terminal = false) {
  return runInProcess(
      input, [&] { layout(); }, terminal,
      [&](MemoryPlatform& p) {
        // Zero leaves the platform's own read size untouched.
        if (chunk != 0) p.setReadChunk(chunk);
      });
}

TEST(RecordReader, ListRecordFieldsAndComma) {
  struct Case {
    std::string_view line;
    int32_t number;
    std::string_view name;
  };
  // In " 5,   ABCDEFGHIJKL" the comma is consumed and ends the integer field after two of its four
  // columns, so the three skipped columns are the blanks and the name starts at A. Blanks inside a
  // number are dropped, which makes "1 2" twelve. Ctrl-Z is an ordinary byte in the name, since
  // only fieldText looks for it. A CR ends the data even in mid-line.
  const Case cases[] = {
      {"", 0, "          "},
      {"    7", 7, "          "},
      {"   12   Anabel", 12, "Anabel    "},
      {" 012", 12, "          "},
      {" 12  ", 12, "          "},
      {" 1 2", 12, "          "},
      {"   -3", -3, "          "},
      {"   + ", 0, "          "},
      {"  #1F", 31, "          "},
      {" 5,   ABCDEFGHIJKL", 5, "ABCDEFGHIJ"},
      {"    1    Name", 1, " Name     "},
      {"    1   \tx\x1A\x80", 1, "\tx\x1A\x80      "},
      {"    1   ABCDEFGHIJKLMN", 1, "ABCDEFGHIJ"},
      {"    1   AB\rCD", 1, "AB        "},
  };
  for (const Case& c : cases) {
    for (std::string_view end : {"\n", "\r\n", ""}) {
      if (c.line.empty() && end.empty()) continue;  // that is no record at all
      // The following record shows that nextRecord passes over whatever the fields left unread,
      // such as KL or the CD after a CR. With no line end there can be no second record, so none
      // is added.
      std::string input = std::string(c.line) + std::string(end) + (end.empty() ? "" : "    9\n");
      int32_t number = -1, next = -1;
      std::string name;
      auto ended = readRecords(
          input,
          [&] {
            RecordReader reader;
            reader.nextRecord();
            reader.skipColumns(1);
            number = reader.readInteger(4);
            reader.skipColumns(3);
            for (int k = 0; k < 10; ++k) name += reader.readChar();
            if (!end.empty()) {
              reader.nextRecord();
              reader.skipColumns(1);
              next = reader.readInteger(4);
            }
          },
          1);
      EXPECT_EQ(ended.error, "") << "line '" << c.line << "'";
      EXPECT_EQ(number, c.number) << "line '" << c.line << "'";
      EXPECT_EQ(name, c.name) << "line '" << c.line << "'";
      if (!end.empty()) {
        EXPECT_EQ(next, 9) << "line '" << c.line << "'";
      }
    }
  }
}

TEST(RecordReader, MatrixRowFields) {
  struct Case {
    std::string_view line;
    std::vector<float> values;
  };
  // A comma, sign or exponent makes readReal abandon its quick path before moving the cursor, and
  // fieldText then reads the same bytes again. In the third row the commas cut the fields short,
  // the bare 3 becomes 0.03 through the two implied decimals, and fields past the end of the data
  // give zero.
  const Case cases[] = {
      {"       ···1234", {12.34f}},
      {"         0.5     -15 1.5E2  1.5-3   15E2", {0.5f, -0.15f, 150.0f, 0.0015f, 15.0f}},
      {"       1.5,2.25,3", {1.5f, 2.25f, 0.03f, 0.0f, 0.0f}},
      {"abc", {0.0f, 0.0f}},
      {"           0.3    0.5    0.7  99.99", {0.3f, 0.5f, 0.7f}},
  };
  for (const Case& c : cases) {
    std::string line(c.line);
    // The middle dot takes two bytes in UTF-8; replacing both with one blank keeps byte columns
    // equal to visible ones, so 1234 ends in column 14, the last of the first field.
    for (std::size_t p; (p = line.find("·")) != std::string::npos;) line.replace(p, 2, 1, ' ');
    std::vector<float> got;
    auto ended = readRecords(line + "\n", [&] {
      RecordReader reader;
      reader.nextRecord();
      reader.skipColumns(7);
      for (std::size_t k = 0; k < c.values.size(); ++k) got.push_back(reader.readReal(7, 2));
    });
    EXPECT_EQ(ended.error, "") << line;
    EXPECT_EQ(got, c.values) << line;
  }
}

TEST(RecordReader, TreeRecordOf1024Characters) {
  std::string longLine(3000, 'x');
  // The y is the 1024th character, the last one read, and the z the first one left over;
  // nextRecord must then discard 1976 bytes to reach the third record.
  longLine[1023] = 'y';
  longLine[1024] = 'z';
  std::string input = "x\ry\n" + longLine + "\n(A:1);";
  std::vector<std::string> records;
  auto ended = readRecords(
      input,
      [&] {
        RecordReader reader;
        for (int r = 0; r < 3; ++r) {
          reader.nextRecord();
          std::string record;
          for (int k = 0; k < 1024; ++k) record += reader.readChar();
          records.push_back(record);
        }
        reader.nextRecord();  // past the last line: end of input
      },
      700);
  // The indexing below needs all three records, so a shortfall has to stop the test here.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], std::string("x").append(1023, ' '));
  EXPECT_EQ(records[1], longLine.substr(0, 1024));
  EXPECT_EQ(records[2], "(A:1);" + std::string(1018, ' '));
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(failureLine(ended.error), "F6501: READ(CON)");
  EXPECT_EQ(ended.output, "");
}

TEST(RecordReader, FailureReportIsThreeCrLfLines) {
  auto ended = readRecords("", [] { RecordReader().nextRecord(); });
  EXPECT_EQ(ended.status, 1);
  // The 37 characters are the leading CR LF, the 31 of the code line, its CR LF and the "- " that
  // opens the message; the message wording is left unchecked.
  EXPECT_EQ(ended.error.substr(0, 37), "\r\nrun-time error F6501: READ(CON)\r\n- ");
  EXPECT_EQ(ended.error.substr(ended.error.size() - 2), "\r\n");
  EXPECT_EQ(std::count(ended.error.begin(), ended.error.end(), '\n'), 3);
}

TEST(RecordReader, FailuresInFields) {
  struct Case {
    std::string_view input;
    bool real;
    const char* failure;
  };
  // The literal is split after \x1A because a hex escape would otherwise swallow the 2 as another
  // digit. The real fields here hold fewer than seven bytes, so they take the general path of
  // readReal.
  const Case cases[] = {
      {" 1\x1A" "2", false, "F6501: READ(CON)"},
      {"  1\x1A", true, "F6501: READ(CON)"},
      {" 1.0", false, "F6101: READ(CON)"},
      {"  12x5", true, "F6103: READ(CON)"},
  };
  for (const Case& c : cases) {
    auto ended = readRecords(c.input, [&] {
      RecordReader reader;
      reader.nextRecord();
      if (c.real) {
        reader.readReal(7, 2);
      } else {
        reader.skipColumns(1);
        reader.readInteger(4);
      }
    });
    EXPECT_EQ(failureLine(ended.error), c.failure);
  }
}

TEST(RecordReader, SystemReadFailure) {
  // The input holds a complete record, so F6500 can only come from the failed read and is not
  // confused with F6501 for an empty stream.
  auto ended = runInProcess(
      "    1\n", [] { RecordReader().nextRecord(); }, false,
      [](MemoryPlatform& p) { p.failInput(); });
  EXPECT_EQ(failureLine(ended.error), "F6500: READ(CON)");
}

TEST(RecordReader, TerminalLineLimits) {
  struct Case {
    std::string input;
    const char* failure;
  };
  // The 132-byte limit counts the line end: 130 + CR LF and 131 + LF both make 132 and pass, 131 +
  // CR LF makes 133 and fails. Ctrl-Z counts only as the third-last byte, whatever text precedes
  // it.
  const Case cases[] = {
      {std::string(130, 'a') + "\r\n", ""},
      {std::string(131, 'a') + "\n", ""},
      {std::string(131, 'a') + "\r\n", "F6407: READ(CON)"},
      {std::string(200, 'a'), "F6407: READ(CON)"},
      {"\x1A\r\n", "F6501: READ(CON)"},
      {"abc\x1A\r\n", "F6501: READ(CON)"},
      {"\x1A\n", ""},  // the third-last byte is not there
  };
  for (const Case& c : cases) {
    auto ended = readRecords(
        c.input, [] { RecordReader().nextRecord(); }, 0, /*terminal=*/true);
    EXPECT_EQ(failureLine(ended.error), c.failure) << c.input.size();
  }
  // Not on a terminal: neither rule applies.
  for (const Case& c : cases) {
    auto ended = readRecords(c.input, [] { RecordReader().nextRecord(); });
    EXPECT_EQ(ended.error, "");
  }
}

}  // namespace
}  // namespace treeagree
