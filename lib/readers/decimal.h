// Decimal numbers kept exactly as written in the user's files: read, added
// and shifted exactly, written back as the 7-column matrix field and the
// plain unsigned decimal of a branch length, and converted, once, to the
// binary value a tool needs (the nearest double; the float treeagree holds).
// Only that last conversion goes through a binary float, so no digit of the
// source is lost on the way.
#ifndef TREEAGREE_LIB_READERS_DECIMAL_H_
#define TREEAGREE_LIB_READERS_DECIMAL_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace treeagree::readers {

// The value (-1)^negative x digits x 10^exponent. `digits` has no leading
// zeros and is empty for zero; trailing zeros are kept as written (0.5370
// keeps its last 0) so that a value can be written back the way it came.
struct Decimal {
  bool negative = false;
  std::string digits;
  int64_t exponent = 0;

  bool isZero() const { return digits.empty(); }
  // The same value without trailing zeros in `digits`.
  Decimal normalized() const;
  // The power of ten of the leading digit (2 for 123, -3 for 0.0012); only
  // for a non-zero value.
  int64_t leadingPower() const;
};

// Reads [+-]digits[.digits][(e|E)[+-]digits], with at least one mantissa
// digit; a lone point or a bare exponent is refused. Exponents of any size
// are accepted (they saturate far beyond any value that can matter).
std::optional<Decimal> parseDecimal(std::string_view text);
// Whether parseDecimal reads the text, with no decimal made (a reader's
// check of each cell).
bool isDecimal(std::string_view text);

// Whether two decimals denote the same number (0.5 and 0.50 do).
bool sameValue(const Decimal& a, const Decimal& b);

// A matrix value laid out for a real field of `width` columns.
struct FieldText {
  std::string text;  // at most `width` characters, always with a point
  bool exact;        // false when the value had to be rounded to fit
};

// The text for a real field of `width` columns whose value decodes exactly
// to `value`: the plain form as written when it fits, else the shortest
// exact form (".123456", "1.5E-10"), else the value rounded, half away from
// zero, to the most significant digits that fit. A point is always written,
// so the field's implied decimals never apply.
FieldText fieldText(const Decimal& value, int width);

// How many fraction digits a branch length keeps: treeagree's place value
// for the 46th fraction digit and beyond is zero, so those digits add
// nothing to the length it reads.
inline constexpr int64_t kBranchFractionDigits = 45;

// The plain unsigned decimal of a non-negative value below 10^38: digits, and
// a point with fraction digits when there are any ("0.0012" for 1.2e-3,
// "250" for 2.5E2, "0" for zero).
std::string branchLengthText(const Decimal& value);

// The double nearest the value, +-infinity beyond the range of doubles and
// +-0 below it.
double nearestDouble(const Decimal& value);

// The value as treeagree holds a distance it reads: the nearest double, then
// the nearest float. Nothing beyond the single-precision range.
std::optional<float> singleValue(const Decimal& value);

// The text of a decimal that parseDecimal reads back as the same value: the
// plain form while it stays short ("0.0012", "250"), else digits and an
// exponent ("15E-70").
std::string decimalText(const Decimal& value);

// The exact sum of two decimals.
Decimal addDecimals(const Decimal& a, const Decimal& b);

// The value times 10^power, exactly: the decimal point moves, no digit
// changes.
Decimal shifted(const Decimal& value, int64_t power);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_DECIMAL_H_
