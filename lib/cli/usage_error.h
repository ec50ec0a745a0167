// Bad usage: what the tool says after its name, before "Try '... --help'".
#ifndef TREEAGREE_LIB_CLI_USAGE_ERROR_H_
#define TREEAGREE_LIB_CLI_USAGE_ERROR_H_

#include <string>

namespace treeagree::cli {

struct UsageError {
  std::string message;
};

// The two lines of a usage error as the tool prints them.
std::string usageMessage(const std::string& program, const std::string& message);

}  // namespace treeagree::cli

#endif  // TREEAGREE_LIB_CLI_USAGE_ERROR_H_
