#include "readers/decimal.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>
#include <utility>

namespace treeagree::readers {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Exponents are only ever compared with small bounds, so a written exponent
// stops growing here instead of overflowing.
constexpr int64_t kExponentCeiling = 1000000000000000;

// The plain text of digits x 10^exponent, or nothing when it would be longer
// than `width`. `leadingZero` writes "0" before the point when the integer
// part is empty; `pointZero` writes "0" after the point when there are no
// fraction digits.
std::optional<std::string> plainText(bool negative, const std::string& digits, int64_t exponent,
                                     bool leadingZero, bool pointZero, int64_t width) {
  const int64_t size = static_cast<int64_t>(digits.size());
  const int64_t fracLength = exponent < 0 ? -exponent : 0;
  const int64_t intLength = exponent < 0 ? (size > fracLength ? size - fracLength : 0)
                                         : (size == 0 ? 0 : size + exponent);
  const int64_t length = (negative ? 1 : 0) + (intLength > 0 ? intLength : (leadingZero ? 1 : 0)) +
                         1 + (fracLength > 0 ? fracLength : (pointZero ? 1 : 0));
  if (length > width) return std::nullopt;

  std::string text = negative ? "-" : "";
  if (intLength == 0) {
    if (leadingZero) text += '0';
  } else if (exponent >= 0) {
    text += digits;
    text.append(static_cast<std::size_t>(exponent), '0');
  } else {
    text += digits.substr(0, static_cast<std::size_t>(intLength));
  }
  text += '.';
  if (fracLength == 0) {
    if (pointZero) text += '0';
  } else if (size >= fracLength) {
    text += digits.substr(static_cast<std::size_t>(size - fracLength));
  } else {
    text.append(static_cast<std::size_t>(fracLength - size), '0');
    text += digits;
  }
  return text;
}

// The "mantissa E exponent" text that fits, trying one digit before the
// point first and then every other place of the point: 1.5E-10 and .15E-9
// denote the same value with different lengths. Only for non-zero digits.
std::optional<std::string> scientificText(bool negative, const std::string& digits,
                                          int64_t exponent, int64_t width) {
  for (std::size_t k = 0; k <= digits.size(); ++k) {
    const std::size_t q = k == 0 ? 1 : k == 1 ? 0 : k;
    if (q > digits.size()) continue;
    const int64_t e = exponent + static_cast<int64_t>(digits.size() - q);
    if (e == 0) continue;  // that is the plain form
    std::string text = negative ? "-" : "";
    text += digits.substr(0, q);
    text += '.';
    text += digits.substr(q);
    text += 'E';
    text += std::to_string(e);
    if (static_cast<int64_t>(text.size()) <= width) return text;
  }
  return std::nullopt;
}

// The first form of a normalized value that fits: plain forms in order of
// readability, then the scientific form.
std::optional<std::string> fittingText(const Decimal& n, int64_t width) {
  for (auto [leadingZero, pointZero] : {std::pair{true, true}, std::pair{false, true},
                                        std::pair{true, false}, std::pair{false, false}}) {
    if (auto text = plainText(n.negative, n.digits, n.exponent, leadingZero, pointZero, width)) {
      return text;
    }
  }
  if (n.isZero()) return std::nullopt;
  return scientificText(n.negative, n.digits, n.exponent, width);
}

// Rounds a normalized non-zero value to `keep` significant digits, half away
// from zero: the first dropped digit decides, since the rest can only add to
// it.
Decimal roundTo(const Decimal& n, std::size_t keep) {
  Decimal r;
  r.negative = n.negative;
  r.digits = n.digits.substr(0, keep);
  r.exponent = n.exponent + static_cast<int64_t>(n.digits.size() - keep);
  if (n.digits[keep] >= '5') {
    std::size_t i = keep;
    while (i > 0 && r.digits[i - 1] == '9') {
      r.digits[i - 1] = '0';
      --i;
    }
    if (i == 0) {
      r.digits.insert(r.digits.begin(), '1');
    } else {
      ++r.digits[i - 1];
    }
  }
  return r.normalized();
}

}  // namespace

Decimal Decimal::normalized() const {
  Decimal n = *this;
  std::size_t end = n.digits.find_last_not_of('0');
  if (end == std::string::npos) {
    n.digits.clear();
    n.exponent = 0;
  } else {
    n.exponent += static_cast<int64_t>(n.digits.size() - end - 1);
    n.digits.resize(end + 1);
  }
  return n;
}

int64_t Decimal::leadingPower() const { return exponent + static_cast<int64_t>(digits.size()) - 1; }

bool isDecimal(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) ++digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && isDigit(text[i]); ++i) ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i == text.size() || !isDigit(text[i])) return false;
    while (i < text.size() && isDigit(text[i])) ++i;
  }
  return i == text.size();
}

std::optional<Decimal> parseDecimal(std::string_view text) {
  std::size_t i = 0;
  Decimal d;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    d.negative = text[i] == '-';
    ++i;
  }
  std::string all;
  int64_t fracDigits = 0;
  while (i < text.size() && isDigit(text[i])) all += text[i++];
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) {
      all += text[i++];
      ++fracDigits;
    }
  }
  if (all.empty()) return std::nullopt;
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      negativeExponent = text[i] == '-';
      ++i;
    }
    if (i == text.size() || !isDigit(text[i])) return std::nullopt;
    while (i < text.size() && isDigit(text[i])) {
      exponent = std::min(exponent * 10 + (text[i] - '0'), kExponentCeiling);
      ++i;
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (i != text.size()) return std::nullopt;
  std::size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) {
    d.exponent = -fracDigits;  // keeps the written zeros of 0.000
  } else {
    d.digits = all.substr(first);
    d.exponent = exponent - fracDigits;
  }
  return d;
}

bool sameValue(const Decimal& a, const Decimal& b) {
  Decimal x = a.normalized();
  Decimal y = b.normalized();
  if (x.isZero() || y.isZero()) return x.isZero() && y.isZero();
  return x.negative == y.negative && x.digits == y.digits && x.exponent == y.exponent;
}

FieldText fieldText(const Decimal& value, int width) {
  if (auto text = plainText(value.negative, value.digits, value.exponent, true, true, width)) {
    return {*text, true};
  }
  const Decimal n = value.normalized();
  if (auto text = fittingText(n, width)) return {*text, true};
  for (std::size_t keep = n.digits.size(); keep > 1;) {
    --keep;
    if (auto text = fittingText(roundTo(n, keep), width)) return {*text, false};
  }
  // Not even one digit fits: the value lies beyond any exponent that fits in
  // the field. Values too large are refused before they get here, so this is
  // a value too small for any binary float, which reads as zero anyway.
  return {value.negative ? "-0.0" : "0.0", false};
}

std::string branchLengthText(const Decimal& value) {
  Decimal n = value.normalized();
  if (n.exponent < -kBranchFractionDigits) {
    const int64_t drop = -kBranchFractionDigits - n.exponent;
    if (drop >= static_cast<int64_t>(n.digits.size())) return "0";
    n.digits.resize(n.digits.size() - static_cast<std::size_t>(drop));
    n.exponent = -kBranchFractionDigits;
    n = n.normalized();
  }
  if (n.isZero()) return "0";
  n.negative = false;
  // The value is below 10^38 and has at most 45 fraction digits.
  std::string text = *plainText(false, n.digits, n.exponent, true, false, 200);
  if (text.back() == '.') text.pop_back();
  return text;
}

double nearestDouble(const Decimal& value) {
  if (value.isZero()) return value.negative ? -0.0 : 0.0;
  const std::string text =
      (value.negative ? "-" : "") + value.digits + "e" + std::to_string(value.exponent);
  double d = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (ec == std::errc::result_out_of_range) {
    const double beyond = value.leadingPower() > 0 ? HUGE_VAL : 0.0;
    return value.negative ? -beyond : beyond;
  }
  return d;
}

std::optional<float> singleValue(const Decimal& value) {
  if (value.isZero()) return 0.0f;
  const double d = nearestDouble(value);
  if (!(std::fabs(d) <= FLT_MAX)) return std::nullopt;
  return static_cast<float>(d);
}

std::string decimalText(const Decimal& value) {
  const Decimal n = value.normalized();
  if (n.isZero()) return "0";
  std::string sign = n.negative ? "-" : "";
  const int64_t size = static_cast<int64_t>(n.digits.size());
  if (n.exponent >= 0 && n.exponent <= 40) {
    return sign + n.digits + std::string(static_cast<std::size_t>(n.exponent), '0');
  }
  if (n.exponent < 0 && -n.exponent <= 60) {
    const int64_t fraction = -n.exponent;
    if (fraction < size) {
      return sign + n.digits.substr(0, static_cast<std::size_t>(size - fraction)) + "." +
             n.digits.substr(static_cast<std::size_t>(size - fraction));
    }
    return sign + "0." + std::string(static_cast<std::size_t>(fraction - size), '0') + n.digits;
  }
  return sign + n.digits + "E" + std::to_string(n.exponent);
}

Decimal addDecimals(const Decimal& a, const Decimal& b) {
  const Decimal x = a.normalized();
  const Decimal y = b.normalized();
  if (x.isZero()) return y;
  if (y.isZero()) return x;
  // Beyond this many places apart, the smaller value lies far below the
  // 45 fraction digits a branch length keeps and below any binary float
  // next to the larger: it is dropped rather than spelt out digit by digit.
  constexpr int64_t kMaxSpread = 1000;
  const int64_t e = std::min(x.exponent, y.exponent);
  if (x.exponent - e > kMaxSpread) return x;
  if (y.exponent - e > kMaxSpread) return y;
  auto aligned = [e](const Decimal& d) {
    return d.digits + std::string(static_cast<std::size_t>(d.exponent - e), '0');
  };
  std::string p = aligned(x);
  std::string q = aligned(y);
  const std::size_t width = std::max(p.size(), q.size()) + 1;
  p.insert(0, width - p.size(), '0');
  q.insert(0, width - q.size(), '0');
  Decimal sum;
  sum.exponent = e;
  std::string digits(width, '0');
  if (x.negative == y.negative) {
    int carry = 0;
    for (std::size_t k = width; k-- > 0;) {
      const int d = (p[k] - '0') + (q[k] - '0') + carry;
      digits[k] = static_cast<char>('0' + d % 10);
      carry = d / 10;
    }
    sum.negative = x.negative;
  } else {
    // Same width, so the texts compare as the numbers do.
    sum.negative = p >= q ? x.negative : y.negative;
    if (p < q) std::swap(p, q);
    int borrow = 0;
    for (std::size_t k = width; k-- > 0;) {
      int d = (p[k] - '0') - (q[k] - '0') - borrow;
      borrow = d < 0 ? 1 : 0;
      digits[k] = static_cast<char>('0' + d + 10 * borrow);
    }
  }
  const std::size_t first = digits.find_first_not_of('0');
  if (first == std::string::npos) return Decimal{};
  sum.digits = digits.substr(first);
  return sum.normalized();
}

Decimal shifted(const Decimal& value, int64_t power) {
  Decimal out = value;
  if (!out.isZero()) out.exponent += power;
  return out;
}

}  // namespace treeagree::readers
