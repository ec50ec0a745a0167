/*
 * Checks the decimal routines against tables of written numbers. Each table row goes through
 * parseDecimal first, so the later tests rest on the parsing that the first test pins digit by
 * digit. The expected results are mostly texts, since a text shows a lost digit, a wrong rounding
 * or a changed exponent that a comparison of doubles would hide. Binary floating point appears
 * only in the test of the final conversion. SCOPED_TRACE or a streamed message names the failing
 * row, as the loops share their assertions.
 */
#include "readers/decimal.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <optional>
#include <string>

namespace treeagree::readers {
namespace {

// One text and what parsing it must give. The defaults let a refused text be written as just
// {text, false}; its other fields are then not looked at.
struct ParseCase {
  const char* text;
  bool valid;
  bool negative = false;
  const char* digits = "";
  int64_t exponent = 0;
};

// The exponent is the written one less the number of fraction digits: 1.20E+3 gives digits 120 and
// exponent 3 - 2 = 1. A zero has no digits but keeps its sign and its places, so 0.000 has
// exponent -3. An exponent too large to hold stops at 10^15 and is not refused.
TEST(ParseDecimal, ReadsTheWrittenDigitsExactly) {
  const ParseCase cases[] = {
      {"0.5370", true, false, "5370", -4},
      {"12", true, false, "12", 0},
      {"+1.5", true, false, "15", -1},
      {"-0.25", true, true, "25", -2},
      {".5", true, false, "5", -1},
      {"3.", true, false, "3", 0},
      {"1.2e-3", true, false, "12", -4},
      {"1.20E+3", true, false, "120", 1},
      {"007", true, false, "7", 0},
      {"0.000", true, false, "", -3},
      {"-0", true, true, "", 0},
      {"1e99999999999999999999", true, false, "1", 1000000000000000},
      {"", false},
      {".", false},
      {"+", false},
      {"-.", false},
      {"e5", false},
      {"1e", false},
      {"1e+", false},
      {"1.2.3", false},
      {"1x", false},
      {"--1", false},
      {"1,5", false},
      {" 1", false},
      {"1d3", false},
      {"inf", false},
      {"0x1p3", false},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::optional<Decimal> d = parseDecimal(c.text);
    // An assertion that ends the test, because the checks below dereference the result and a
    // refused text has none.
    ASSERT_EQ(d.has_value(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(d->negative, c.negative);
    EXPECT_EQ(d->digits, c.digits);
    EXPECT_EQ(d->exponent, c.exponent);
  }
}

TEST(SameValue, ComparesNumbersNotTexts) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"0.5", "0.50", true},  {"0.5", "5e-1", true},  {"0", "-0.0", true},   {"100", "1e2", true},
      {"0.5", "0.51", false}, {"0.5", "-0.5", false}, {"1e2", "1e3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " " + c.b);
    // Both sides are dereferenced unchecked, so a row may only hold texts that parseDecimal
    // accepts.
    EXPECT_EQ(sameValue(*parseDecimal(c.a), *parseDecimal(c.b)), c.same);
  }
}

// The rows turn on counting characters in 7 columns. 1.5E-100 would take 8, but .15E-99 is the
// same value in 7, so it is exact. 0.00001234 would need 1.234E-5, again 8, so a digit is rounded
// off. 99.999995 has room for four fraction digits, and the carry runs through all the nines to
// give 100.0.
TEST(FieldText, WritesTheValueExactlyWhenItFitsAndRoundsOtherwise) {
  const struct {
    const char* text;
    const char* field;
    bool exact;
  } cases[] = {
      // As written, with a point always.
      {"0.537", "0.537", true},
      {"0.5370", "0.5370", true},
      {"12", "12.0", true},
      {"0", "0.0", true},
      {"-0.25", "-0.25", true},
      {"+1.5", "1.5", true},
      {"1.2e-3", "0.0012", true},
      {"1.5E2", "150.0", true},
      // Shorter exact forms when the written one is too wide.
      {"0.5370000", "0.537", true},
      {"0.123456", ".123456", true},
      {"123456", "123456.", true},
      {"0.0000123", "1.23E-5", true},
      {"0.00001234", "1.23E-5", false},
      {"1.5e-10", "1.5E-10", true},
      {"1.5e-100", ".15E-99", true},
      {"2.5e30", "2.5E30", true},
      {"1e-1000", ".1E-999", true},
      // Rounded half away from zero to the most digits that fit.
      {"0.1234567", ".123457", false},
      {"0.1234565", ".123457", false},
      {"0.1234564", ".123456", false},
      {"-1234.5678", "-1234.6", false},
      {"1234567", "1.235E6", false},
      {"99.999995", "100.0", false},
      {"0.53700000001", "0.537", false},
      {"1e-2000", "0.0", false},
      {"-1e-2000", "-0.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    FieldText f = fieldText(*parseDecimal(c.text), 7);
    EXPECT_EQ(f.text, c.field);
    EXPECT_EQ(f.exact, c.exact);
    // The width and the point are checked apart from the expected text, so a new row whose
    // expected field breaks either rule fails as well.
    EXPECT_LE(f.text.size(), 7u);
    EXPECT_NE(f.text.find('.'), std::string::npos);
  }
}

// Digits past the 45th place are cut, not rounded: in 1.25e-44 the final 5 is the 46th fraction
// digit, so the text ends in 12 and not 13. 9.9e37 is 99 followed by 36 zeros, 38 digits in all,
// just below the limit of 10^38. A negative zero loses its sign.
TEST(BranchLengthText, WritesPlainDigitsWithAtMostOnePoint) {
  const std::string zeros43(43, '0');
  const struct {
    std::string text;
    std::string plain;
  } cases[] = {
      {"1.2e-3", "0.0012"},
      {"2.5E2", "250"},
      {"1.0", "1"},
      {"0.50", "0.5"},
      {".5", "0.5"},
      {"3.", "3"},
      {"0", "0"},
      {"-0.0", "0"},
      {"007.250", "7.25"},
      {"12345678901234567890.5", "12345678901234567890.5"},
      {"9.9e37", "99" + std::string(36, '0')},
      // treeagree adds nothing for the 46th fraction digit and beyond.
      {"1e-45", "0." + std::string(44, '0') + "1"},
      {"1.25e-44", "0." + zeros43 + "12"},
      {"1e-46", "0"},
      {"3.000000000000000000000000000000000000000000000009", "3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(branchLengthText(*parseDecimal(c.text)), c.plain);
  }
}

// Prints the fields as they are stored, without normalizing, so that 1000e-3 and 1e0 differ here
// although they are the same number.
std::string text(const Decimal& d) {
  return (d.negative ? "-" : "") + (d.digits.empty() ? "0" : d.digits) + "e" +
         std::to_string(d.exponent);
}

// The sums must come back without trailing zeros: 0.999 + 0.001 is 1000 thousandths and is
// expected as 1e0. Opposite numbers must give a zero with no sign and exponent 0. The sum of 1e-30
// and 1 needs 31 digits, more than a double can hold.
TEST(Decimals, AddAndShiftExactly) {
  const struct {
    const char* a;
    const char* b;
    const char* sum;
  } sums[] = {
      {"0.1", "0.2", "3e-1"},      {"0.999", "0.001", "1e0"},  {"-0.5", "0.25", "-25e-2"},
      {"0.25", "-0.5", "-25e-2"},  {"1e-30", "1", "1000000000000000000000000000001e-30"},
      {"-1", "1", "0e0"},          {"0", "-2.5", "-25e-1"},    {"12", "-3", "9e0"},
  };
  for (const auto& s : sums) {
    EXPECT_EQ(text(addDecimals(*parseDecimal(s.a), *parseDecimal(s.b))), s.sum)
        << s.a << " + " << s.b;
  }
  // Only the exponent moves: 0.0145 is 145e-4, and two places up make it 145e-2.
  EXPECT_EQ(text(shifted(*parseDecimal("0.0145"), 2)), "145e-2");
}

TEST(SingleValue, IsTheNearestFloatOfTheNearestDouble) {
  EXPECT_EQ(singleValue(*parseDecimal("0.1")), static_cast<float>(0.1));
  // The text lies a little below FLT_MAX, but no other float is nearer, so it must round to
  // FLT_MAX and not be refused.
  EXPECT_EQ(singleValue(*parseDecimal("3.4028234e38")), FLT_MAX);
  // 3.5e38 is an ordinary double but lies above the largest float, so the second step is the one
  // that refuses it; 1e400 is already beyond the doubles.
  EXPECT_EQ(singleValue(*parseDecimal("3.5e38")), std::nullopt);
  EXPECT_EQ(singleValue(*parseDecimal("1e400")), std::nullopt);
  EXPECT_EQ(singleValue(*parseDecimal("-1e-400")), -0.0f);
  EXPECT_EQ(nearestDouble(*parseDecimal("-1e400")), -HUGE_VAL);
}

}  // namespace
}  // namespace treeagree::readers

namespace treeagree::readers {
namespace {

// The readers' quick check of a cell agrees with the reading itself.
TEST(IsDecimal, AgreesWithParseDecimal) {
  for (const char* text : {"0", "-0", "+1", "0.5", ".5", "5.", ".", "-", "+", "", "1e5", "1E+5",
                           "1e-05", "1e", "1e+", "e5", ".e5", "1.2.3", "1,5", "0x10", "1e5x",
                           " 1", "1 ", "--1", "12345678901234567890123", "1.5e99999999999"}) {
    // The two functions are compared with each other and not with a written answer, so a change to
    // the accepted grammar in only one of them shows up here.
    EXPECT_EQ(isDecimal(text), parseDecimal(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace treeagree::readers
