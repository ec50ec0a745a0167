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

// Every length is stored in single precision; a value beyond its range is
// the overflow fault, raised where the value is rounded.
float storeLength(double value) {
  float stored = static_cast<float>(value);
  if (std::isinf(stored)) failMath(codes::kMathOverflow);
  return stored;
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

float readBranchLength(const TreeText& tree, int32_t& POS) {
  const int32_t LAST = tree.LAST;
  float v = 0.0f;
  int32_t p = POS;

  // Integer part.
  for (;; ++p) {
    if (p > LAST) {
      POS = LAST;
      return v;
    }
    const char c = tree.text[p];
    if (c == '.') break;
    const int32_t d = digitValue(c);
    if (d == kNoDigit) {
      POS = p - 1;
      return v;
    }
    v = storeLength(withIntegerDigit(v, d));
  }

  // Fraction part.
  const int32_t D = p;
  POS = D;
  for (int32_t m = 1; m <= LAST - D; ++m) {
    const int32_t d = digitValue(tree.text[D + m]);
    if (d == kNoDigit) break;
    POS = D + m;
    v = storeLength(withFractionDigit(v, d, m));
  }
  return v;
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
