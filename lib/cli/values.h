// The checks of option values that both tools make, with one message each.
// Each throws UsageError naming the option.
#ifndef TREEAGREE_LIB_CLI_VALUES_H_
#define TREEAGREE_LIB_CLI_VALUES_H_

#include <cstdint>
#include <string>

namespace treeagree::cli {

// A whole number from `min` to `max`, in decimal digits.
uint64_t wholeNumber(const std::string& option, const std::string& text, uint64_t min,
                     uint64_t max);

}  // namespace treeagree::cli

#endif  // TREEAGREE_LIB_CLI_VALUES_H_
