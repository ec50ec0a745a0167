// The checks of option values that both tools make, with one message each.
// Each throws UsageError naming the option.
#ifndef TREEAGREE_LIB_CLI_VALUES_H_
#define TREEAGREE_LIB_CLI_VALUES_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace treeagree::cli {

// A whole number from `min` to `max`, in decimal digits; `note` says in the
// message where the bound comes from.
uint64_t wholeNumber(const std::string& option, const std::string& text, uint64_t min,
                     uint64_t max, const std::string& note = "");

// One of `words`, as the index of the word; `note` follows the list in the
// message ("also written two.sided, as in R").
std::size_t choice(const std::string& option, const std::string& text,
                   const std::vector<std::string>& words, const std::string& note = "");

// The exponent of a power of ten written as 1000, 0.01 or 1e-5, from
// -kMaxScalePower to kMaxScalePower: beyond them every value of a file
// would leave single precision (or its digits all vanish).
inline constexpr int64_t kMaxScalePower = 30;
int64_t powerOfTen(const std::string& option, const std::string& text);

// Tree numbers from 1 and ranges of them, "5" or "1,5,10-20", as inclusive
// ranges in the order given.
std::vector<std::pair<uint64_t, uint64_t>> treeNumbers(const std::string& option,
                                                       const std::string& text);

// "a, b or c".
std::string listed(const std::vector<std::string>& words);

}  // namespace treeagree::cli

#endif  // TREEAGREE_LIB_CLI_VALUES_H_
