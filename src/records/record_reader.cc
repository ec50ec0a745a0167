#include "records/record_reader.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "records/run_time_error.h"
#include "records/table_limits.h"

namespace treeagree {
namespace {

constexpr char kSubstitute = 0x1A;  // Ctrl-Z: end of input on a console

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The powers of ten that are exact in double precision (5^22 < 2^53): with
// digits below 2^53, one multiplication or division by one of them gives
// the correctly rounded double of the decimal.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of c as a digit of radix 36, or 99 when it is none.
int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// Accumulates decimal or radix digits with saturation far above the 32-bit
// range, so an over-long field cannot overflow the accumulator.
constexpr int64_t kSaturated = int64_t{1} << 40;

int64_t accumulate(int64_t value, int radix, int digit) {
  value = value * radix + digit;
  return value > kSaturated ? kSaturated : value;
}

int32_t withinRange(int64_t magnitude, bool negative) {
  if (negative ? magnitude > int64_t{2147483648} : magnitude > int64_t{2147483647}) {
    failRead(codes::kIntegerRange);
  }
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

float signedZero(bool negative) { return negative ? -0.0f : 0.0f; }

}  // namespace

RecordReader::RecordReader() : terminal_(currentPlatform().inputIsTerminal()) {}

bool RecordReader::fill() {
  if (eof_) return false;
  if (begin_ > 0) {
    std::memmove(buffer_, buffer_ + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == kBufferSize) return true;
  long n = currentPlatform().readInput(buffer_ + end_, kBufferSize - end_);
  if (n < 0) failRead(codes::kReadFailed);
  if (n == 0) {
    eof_ = true;
    return false;
  }
  end_ += static_cast<std::size_t>(n);
  return true;
}

void RecordReader::nextRecord() {
  if (current_) {
    // Pass over the rest of the record, through its LF, as it streams by.
    for (;;) {
      const void* lf = std::memchr(buffer_ + begin_, '\n', end_ - begin_);
      if (lf != nullptr) {
        begin_ = static_cast<std::size_t>(static_cast<const char*>(lf) - buffer_) + 1;
        break;
      }
      begin_ = end_;
      if (!fill()) break;
    }
  }
  if (begin_ == end_ && !fill()) failRead(codes::kEndOfInput);
  current_ = true;
  dataEnded_ = false;
  if (terminal_) loadTerminalLine();
}

// On a terminal the whole line is needed up front: its length decides the
// 132-byte limit, and a line ending in Ctrl-Z CR LF marks the end of input.
void RecordReader::loadTerminalLine() {
  std::size_t length;
  for (;;) {
    const void* lf = std::memchr(buffer_ + begin_, '\n', end_ - begin_);
    if (lf != nullptr) {
      length = static_cast<std::size_t>(static_cast<const char*>(lf) - (buffer_ + begin_)) + 1;
      break;
    }
    if (end_ - begin_ > kTerminalLineLimit) failRead(codes::kLineTooLong);
    if (!fill()) {
      length = end_ - begin_;
      break;
    }
  }
  if (length > kTerminalLineLimit) failRead(codes::kLineTooLong);
  if (length >= 3 && buffer_[begin_ + length - 3] == kSubstitute) {
    begin_ += length;
    failRead(codes::kEndOfInput);
  }
}

int RecordReader::peek() {
  if (dataEnded_) return -1;
  if (begin_ == end_ && !fill()) {
    dataEnded_ = true;  // the last record ends without LF
    return -1;
  }
  char c = buffer_[begin_];
  if (c == '\r' || c == '\n') {
    dataEnded_ = true;
    return -1;
  }
  return static_cast<unsigned char>(c);
}

void RecordReader::skipColumns(int count) {
  for (int i = 0; i < count && peek() >= 0; ++i) ++begin_;
}

char RecordReader::readChar() {
  int c = peek();
  if (c < 0) return ' ';
  ++begin_;
  return static_cast<char>(c);
}

std::size_t RecordReader::fieldText(int width, char* text) {
  width = std::min(width, kMaxFieldWidth);
  std::size_t length = 0;
  for (int i = 0; i < width; ++i) {
    int c = peek();
    if (c < 0) break;
    ++begin_;
    if (c == ' ' || c == '\t') continue;
    if (c == ',') break;
    if (c == kSubstitute) failRead(codes::kEndOfInput);
    text[length++] = static_cast<char>(c);
  }
  return length;
}

int32_t RecordReader::readInteger(int width) {
  char text[kMaxFieldWidth];
  std::size_t length = fieldText(width, text);
  return decodeInteger(std::string_view(text, length));
}

float RecordReader::readReal(int width, int decimals) {
  // The usual field, all in the buffer and only digits, blanks and at most
  // one point: its value here, as decodeReal would give it (no sign, no
  // exponent, at most 7 significant digits and 7 decimals, so the shortcut
  // of decodeReal applies: one correctly rounded division in double
  // precision). Any other byte, and a field that reaches the end of the
  // data or of the buffer, takes the general way, which gives the same
  // value for these fields: the shortcut changes the time, never a bit.
  if (!dataEnded_ && width <= 7 && end_ - begin_ >= static_cast<std::size_t>(width)) {
    const char* field = buffer_ + begin_;
    uint64_t integer = 0;
    int fractionDigits = 0;
    bool point = false;
    int k = 0;
    for (; k < width; ++k) {
      const char c = field[k];
      if (isDigit(c)) {
        integer = integer * 10 + static_cast<uint64_t>(c - '0');
        fractionDigits += point;
      } else if (c == '.' && !point) {
        point = true;
      } else if (c != ' ') {
        break;
      }
    }
    const int scale = point ? fractionDigits : decimals;
    if (k == width && scale >= 0 && scale <= 7) {
      begin_ += static_cast<std::size_t>(width);
      return static_cast<float>(static_cast<double>(integer) / kExactPowersOfTen[scale]);
    }
  }
  char text[kMaxFieldWidth];
  std::size_t length = fieldText(width, text);
  return decodeReal(std::string_view(text, length), decimals);
}

int32_t decodeInteger(std::string_view text) {
  // A NUL ends the text; whatever follows it in the field is not looked at.
  text = text.substr(0, text.find('\0'));
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  std::size_t hash = text.find('#', i);
  if (hash == std::string_view::npos) {
    int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
      if (!isDigit(text[i])) failRead(codes::kIntegerCharacter);
      magnitude = accumulate(magnitude, 10, text[i] - '0');
    }
    return withinRange(magnitude, negative);
  }
  // Based form: [sign][radix]#digits, radix 16 when omitted.
  int64_t radix = 16;
  if (hash > i) {
    radix = 0;
    for (; i < hash; ++i) {
      if (!isDigit(text[i])) failRead(codes::kIntegerCharacter);
      radix = accumulate(radix, 10, text[i] - '0');
    }
  }
  if (radix < 2 || radix > 36) failRead(codes::kBadRadix);
  int64_t magnitude = 0;
  for (i = hash + 1; i < text.size(); ++i) {
    if (text[i] == '#') failRead(codes::kSecondHash);
    int digit = digitValue(text[i]);
    if (digit >= radix) failRead(codes::kIntegerCharacter);
    magnitude = accumulate(magnitude, static_cast<int>(radix), digit);
  }
  return withinRange(magnitude, negative);
}

float decodeReal(std::string_view text, int decimals) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Only a sign, only a point, or a sign and a point: zero.
  if (i == n || (i + 1 == n && text[i] == '.')) return signedZero(negative);

  // Mantissa: digits with at most one point, at least one digit. Leading
  // zeros carry no value and are dropped here. The significant digits are
  // kept as text for the general conversion below and, while there are at
  // most 15 of them, as an integer for the exact shortcut.
  // Room for the exponent after them (to_chars of an int64_t: at most 21
  // bytes with its 'e'); a field is at most kMaxFieldWidth bytes, a direct
  // caller's text may be longer.
  char shortDigits[RecordReader::kMaxFieldWidth + 24];
  std::string longDigits;
  char* digits = shortDigits;
  if (n > RecordReader::kMaxFieldWidth) {
    longDigits.resize(n + 24);
    digits = longDigits.data();
  }
  std::size_t digitCount = 0;
  uint64_t integer = 0;
  bool anyDigit = false;
  bool point = false;
  int64_t fractionDigits = 0;
  for (; i < n; ++i) {
    char c = text[i];
    if (isDigit(c)) {
      anyDigit = true;
      if (point) ++fractionDigits;
      if (digitCount != 0 || c != '0') {
        digits[digitCount++] = c;
        if (digitCount <= 15) integer = integer * 10 + static_cast<uint64_t>(c - '0');
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!anyDigit) failRead(codes::kRealCharacter);

  // Exponent: a letter E, e, D or d, then an optional sign; or a sign alone;
  // then at least one digit, and nothing after the digits.
  int64_t exponent = 0;
  if (i < n) {
    char c = text[i];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++i;
    } else if (c != '+' && c != '-') {
      failRead(codes::kRealCharacter);
    }
    bool negativeExponent = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
      negativeExponent = text[i] == '-';
      ++i;
    }
    if (i == n) failRead(codes::kRealCharacter);
    for (; i < n; ++i) {
      if (!isDigit(text[i])) failRead(codes::kRealCharacter);
      exponent = accumulate(exponent, 10, text[i] - '0');
    }
    if (negativeExponent) exponent = -exponent;
  }
  if (digitCount == 0) return signedZero(negative);

  // Without a written point the last `decimals` digits are the fraction.
  int64_t scale = point ? fractionDigits : decimals;
  int64_t power = exponent - scale;  // value = digits x 10^power
  // Decimal exponent of the leading digit + 1: decides range at a glance,
  // well outside what double can hold either way.
  int64_t magnitude = power + static_cast<int64_t>(digitCount);
  if (magnitude > 400) failRead(codes::kRealDoubleRange);
  if (magnitude < -400) return signedZero(negative);

  double value = 0;
  if (digitCount <= 15 && power >= -22 && power <= 22) {
    // The digits below 2^53 and 10^|power| are both exact in double
    // precision, so one multiplication or division gives the correctly
    // rounded double, the one the general conversion gives. Every field of
    // the usual layouts takes this way; from_chars is for the rest.
    const auto d = static_cast<double>(integer);
    value = power >= 0 ? d * kExactPowersOfTen[power] : d / kExactPowersOfTen[-power];
  } else {
    char exponentText[24] = {'e'};
    char* exponentEnd =
        std::to_chars(exponentText + 1, exponentText + sizeof exponentText, power).ptr;
    char* end = std::copy(exponentText, exponentEnd, digits + digitCount);
    auto [ptr, ec] = std::from_chars(digits, end, value, std::chars_format::scientific);
    if (ec == std::errc::result_out_of_range) {
      if (magnitude > 0) failRead(codes::kRealDoubleRange);
      return signedZero(negative);  // below the double range: far below float
    }
  }
  if (value > FLT_MAX) failRead(codes::kRealSingleRange);
  float single = static_cast<float>(value);
  return negative ? -single : single;
}

}  // namespace treeagree
