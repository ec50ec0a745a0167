/*
 * Puts a usage message after the program's name and adds the help hint.
 */
#include "cli/usage_error.h"

namespace treeagree::cli {

std::string usageMessage(const std::string& program, const std::string& message) {
  return program + ": " + message + "\nTry '" + program + " --help' for more information.\n";
}

}  // namespace treeagree::cli
