#include "cli/values.h"

#include <charconv>

#include "cli/usage_error.h"

namespace treeagree::cli {

uint64_t wholeNumber(const std::string& option, const std::string& text, uint64_t min,
                     uint64_t max) {
  uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < min ||
      value > max) {
    throw UsageError{"option '" + option + "' takes a whole number from " + std::to_string(min) +
                     " to " + std::to_string(max) + ", not '" + text + "'"};
  }
  return value;
}

}  // namespace treeagree::cli
