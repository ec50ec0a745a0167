// The two tokens of the tree text that span several characters: leaf names,
// resolved to languages by prefix, and branch lengths, read digit by digit.
//
// The branch-length reader is deliberately not a text-to-number conversion:
// each digit is folded into a single-precision running value, so the last
// bit of a length is the one the digit-by-digit arithmetic gives (0.05 reads
// as 0x3D4CCCCE, not the nearest float 0x3D4CCCCD).

#include <cmath>
#include <cstring>

#include "records/run_time_error.h"
#include "tree/tree.h"

namespace treeagree {
namespace {

constexpr int32_t kNoDigit = -1;

// The value of a decimal digit, or kNoDigit.
int32_t digitValue(char c) { return c >= '0' && c <= '9' ? c - '0' : kNoDigit; }

// The value read so far, v, after one more digit d, in double for the
// caller to round to single precision. An integer digit makes
// (v * 10 + k) - 1, k = d + 1 being the digit's place in "0123456789";
// carried out left to right it decides the last bit for integer parts of 17
// digits and more. The m-th fraction digit adds d * tenthPower(m) as soon as
// it is read; the product of a digit and a float is exact in double, so
// only the sum is rounded.
double withIntegerDigit(float v, int32_t d) {
  const double k = d + 1;
  return (static_cast<double>(v) * 10.0 + k) - 1.0;
}
double withFractionDigit(float v, int32_t d, int32_t m) {
  return static_cast<double>(v) + static_cast<double>(d) * tenthPower(m);
}

}  // namespace

int32_t findLanguage(const TreeText& tree, const LanguageTable& languages, int32_t& POS) {
  const int32_t S = POS;
  const int32_t LAST = tree.LAST;
  const int32_t NLANG = languages.NLANG;

  // Every language's comparison runs to the same ':' (the first at or after
  // S) or fails before it, so the name ends there for all of them.
  int32_t colon = S;
  while (colon <= LAST && tree.text[colon] != ':') ++colon;
  if (colon > LAST) {
    // A name cut off by the end of the text matches nothing; the parser
    // steps past LAST from here and stops.
    POS = LAST;
    return NLANG + 1;
  }
  POS = colon;

  // A slot has 100 characters; beyond them it reads as blanks, like the
  // blanks that fill it after the name. So a longer name text can match
  // only if its tail is blank, whichever slot it is compared with.
  const int32_t length = colon - S;
  const int32_t compared = length < kSlotLength ? length : kSlotLength;
  for (int32_t p = S + kSlotLength; p < colon; ++p) {
    if (tree.text[p] != ' ') return NLANG + 1;
  }
  for (int32_t L = 1; L <= NLANG; ++L) {
    if (std::memcmp(&tree.text[S], languages.slot[L], static_cast<std::size_t>(compared)) == 0) {
      return L;
    }
  }
  return NLANG + 1;
}

std::optional<float> readDecimalDigits(const char* text, int32_t from, int32_t last,
                                       int32_t& end) {
  float v = 0.0f;
  int32_t p = from;

  // Integer part.
  for (;; ++p) {
    if (p > last) {
      end = last;
      return v;
    }
    const char c = text[p];
    if (c == '.') break;
    const int32_t d = digitValue(c);
    if (d == kNoDigit) {
      end = p - 1;
      return v;
    }
    v = static_cast<float>(withIntegerDigit(v, d));
    if (std::isinf(v)) return std::nullopt;
  }

  // Fraction part.
  const int32_t D = p;
  end = D;
  for (int32_t m = 1; m <= last - D; ++m) {
    const int32_t d = digitValue(text[D + m]);
    if (d == kNoDigit) break;
    end = D + m;
    v = static_cast<float>(withFractionDigit(v, d, m));
    if (std::isinf(v)) return std::nullopt;
  }
  return v;
}

// Every length is stored in single precision; a value beyond its range is
// the overflow fault, raised where the value is rounded.
float readBranchLength(const TreeText& tree, int32_t& POS) {
  const std::optional<float> value = readDecimalDigits(tree.text, POS, tree.LAST, POS);
  if (!value) failMath(codes::kMathOverflow);
  return *value;
}

float tenthPower(int32_t m) {
  float r = 1.0f;
  float b = 0.1f;  // 0x3DCCCCCD
  for (uint32_t n = static_cast<uint32_t>(m);;) {
    if (n & 1) r = b * r;
    n >>= 1;
    if (n == 0) return r;
    b = b * b;
  }
}

}  // namespace treeagree
