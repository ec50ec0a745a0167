#include "readers/cell_text.h"

#include <array>

namespace treeagree::readers {
namespace {

// A code that holds its number: bit 61 set, bit 60 the sign, bits 55-59
// the count of fraction digits, bits 0-54 the digits as one integer. A code
// into the store: bit 61 clear, the rest where the text's length begins.
constexpr uint64_t kInline = uint64_t{1} << 61;
constexpr uint64_t kNegative = uint64_t{1} << 60;
constexpr int kFractionShift = 55;
constexpr uint64_t kFractionMask = 31;
constexpr uint64_t kDigitsLimit = uint64_t{1} << kFractionShift;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The plain forms a code holds: -?(0|[1-9][0-9]*)(\.[0-9]+)?, with at most
// 31 fraction digits and all digits below 2^55 as one integer, so that the
// text is the integer's digits, zero-padded to one more than the fraction
// digits, with the point before the last of them.
std::optional<uint64_t> inlineCode(std::string_view text) {
  std::size_t p = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++p;
  const std::size_t integer = p;
  while (p < text.size() && isDigit(text[p])) ++p;
  const std::size_t integerDigits = p - integer;
  if (integerDigits == 0 || (integerDigits > 1 && text[integer] == '0')) return std::nullopt;
  std::size_t fraction = 0;
  if (p < text.size()) {
    if (text[p] != '.') return std::nullopt;
    const std::size_t from = ++p;
    while (p < text.size() && isDigit(text[p])) ++p;
    fraction = p - from;
    if (fraction == 0 || p != text.size() || fraction > kFractionMask) return std::nullopt;
  }
  uint64_t digits = 0;
  for (char c : text.substr(integer)) {
    if (c == '.') continue;
    if (digits >= kDigitsLimit / 10) return std::nullopt;  // keeps digits * 10 + 9 below the limit
    digits = digits * 10 + static_cast<uint64_t>(c - '0');
  }
  return kInline | (negative ? kNegative : 0) | (uint64_t{fraction} << kFractionShift) | digits;
}

}  // namespace

uint64_t CellTexts::code(std::string_view text) {
  if (std::optional<uint64_t> c = inlineCode(text)) return *c;
  const uint64_t at = store_.size();
  for (std::size_t length = text.size();; length >>= 7) {
    const bool more = length >= 128;
    store_ += static_cast<char>((length & 127) | (more ? 128 : 0));
    if (!more) break;
  }
  store_ += text;
  return at;
}

std::string CellTexts::text(uint64_t code) const {
  code &= kCodeBits;
  if ((code & kInline) == 0) {
    std::size_t p = code;
    std::size_t length = 0;
    for (int shift = 0;; shift += 7) {
      const auto byte = static_cast<unsigned char>(store_[p++]);
      length |= static_cast<std::size_t>(byte & 127) << shift;
      if ((byte & 128) == 0) break;
    }
    return store_.substr(p, length);
  }
  const std::size_t fraction = (code >> kFractionShift) & kFractionMask;
  std::array<char, 40> buffer{};
  std::size_t b = buffer.size();
  uint64_t digits = code & (kDigitsLimit - 1);
  std::size_t written = 0;
  do {
    buffer[--b] = static_cast<char>('0' + digits % 10);
    digits /= 10;
    ++written;
    if (written == fraction) buffer[--b] = '.';
  } while (digits != 0 || written <= fraction);
  if ((code & kNegative) != 0) buffer[--b] = '-';
  return std::string(buffer.data() + b, buffer.size() - b);
}

std::optional<double> CellTexts::quickNearestDouble(uint64_t code, int64_t power) {
  code &= kCodeBits;
  if ((code & kInline) == 0) return std::nullopt;
  const uint64_t digits = code & (kDigitsLimit - 1);
  const int64_t fraction = static_cast<int64_t>((code >> kFractionShift) & kFractionMask) - power;
  // An integer below 2^53 and a power of ten up to 10^22 are exact doubles,
  // and their quotient is rounded once, to the nearest: the double nearest
  // the decimal.
  if (digits >= (uint64_t{1} << 53) || fraction < 0 || fraction > 22) return std::nullopt;
  static constexpr std::array<double, 23> kPowers = {
      1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const double value = static_cast<double>(digits) / kPowers[static_cast<std::size_t>(fraction)];
  return (code & kNegative) != 0 ? -value : value;
}

}  // namespace treeagree::readers
