/*
 * Turns the text of option values into numbers, word indices and ranges, or throws a UsageError
 * that quotes the text and says what the option takes. The number parsers accept a value only if
 * it is used up to its last character, so nothing trailing is dropped silently.
 */
#include "cli/values.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "cli/usage_error.h"
#include "readers/scale.h"

namespace treeagree::cli {

uint64_t wholeNumber(const std::string& option, const std::string& text, uint64_t min,
                     uint64_t max, const std::string& note) {
  uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // For an unsigned type from_chars takes no sign and no leading blank, so "-5" and "+5" fail;
  // "12x" stops short of the end, and a number beyond 64 bits sets ec.
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < min ||
      value > max) {
    throw UsageError{"option '" + option + "' takes a whole number from " + std::to_string(min) +
                     " to " + std::to_string(max) + (note.empty() ? "" : " (" + note + ")") +
                     ", not '" + text + "'"};
  }
  return value;
}

std::string listed(const std::vector<std::string>& words) {
  std::string text;
  for (std::size_t k = 0; k < words.size(); ++k) {
    // Only the last word gets " or ": three words give "a, b or c", two give "a or b".
    if (k > 0) text += k + 1 == words.size() ? " or " : ", ";
    text += words[k];
  }
  return text;
}

std::size_t choice(const std::string& option, const std::string& text,
                   const std::vector<std::string>& words, const std::string& note) {
  // The match is exact, case included; the index returned is what callers map to their own values,
  // so the order of `words` matters.
  const auto at = std::find(words.begin(), words.end(), text);
  if (at != words.end()) return static_cast<std::size_t>(at - words.begin());
  throw UsageError{"option '" + option + "' takes " + listed(words) +
                   (note.empty() ? "" : " (" + note + ")") + ", not '" + text + "'"};
}

int64_t powerOfTen(const std::string& option, const std::string& text) {
  const std::optional<int64_t> power = readers::parsePowerOfTen(text);
  if (!power || *power < -kMaxScalePower || *power > kMaxScalePower) {
    throw UsageError{"option '" + option + "' takes a power of ten from 1e-" +
                     std::to_string(kMaxScalePower) + " to 1e" + std::to_string(kMaxScalePower) +
                     " (such as 1000 or 0.01), not '" + text + "'"};
  }
  return *power;
}

std::vector<std::pair<uint64_t, uint64_t>> treeNumbers(const std::string& option,
                                                       const std::string& text) {
  const auto number = [](const std::string& t) -> std::optional<uint64_t> {
    uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || ptr != t.data() + t.size() || value == 0) {
      return std::nullopt;
    }
    return value;
  };
  std::vector<std::pair<uint64_t, uint64_t>> ranges;
  // With <=, an empty text or the empty item after a trailing comma ("5,") is still visited, and
  // refused. In "1,5,10-20" p goes 0, 2, 4 and then 10, past the size of 9, which ends the loop.
  for (std::size_t p = 0; p <= text.size();) {
    const std::size_t comma = std::min(text.find(',', p), text.size());
    const std::string item = text.substr(p, comma - p);
    const std::size_t dash = item.find('-');
    const std::optional<uint64_t> a = number(item.substr(0, dash));
    // A lone number is a range of itself: "5" gives (5, 5). Only the first dash splits, so "1-2-3"
    // fails on "2-3", and "-5" on its empty start.
    const std::optional<uint64_t> b =
        dash == std::string::npos ? a : number(item.substr(dash + 1));
    if (!a || !b || *b < *a) {
      throw UsageError{"option '" + option +
                       "' takes tree numbers from 1 and ranges of them, such as 5 or "
                       "1,5,10-20, not '" +
                       text + "'"};
    }
    // Overlapping or repeated ranges are kept as given, neither merged nor sorted.
    ranges.emplace_back(*a, *b);
    p = comma + 1;
  }
  return ranges;
}

}  // namespace treeagree::cli
