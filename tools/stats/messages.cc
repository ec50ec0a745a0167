/*
 * Builds the messages for runs that cannot go on, sends them through say(), and returns the exit
 * status that goes with each, so a caller can report and return in one statement.
 */
#include "messages.h"

#include "cli/exit_status.h"
#include "cli/usage_error.h"

namespace treeagree::stats {

std::string displayName(const std::string& path) { return path == "-" ? "<stdin>" : path; }

int Messages::cannotRead(const std::string& name, const std::string& why) const {
  say(std::string(kProgram) + ": cannot read " + name + ": " + why + "\n");
  return cli::kExitBadUsage;
}

int Messages::cannotWrite(const std::string& name, const std::string& why) const {
  say(std::string(kProgram) + ": cannot write " + name + ": " + why + "\n");
  return cli::kExitBadUsage;
}

int Messages::treeFileError(const readers::FileError& e) const {
  if (e.line == 0) return cannotRead(e.file, e.message);
  // This local Diagnostics serves to format the one error with its place.
  readers::Diagnostics bad;
  bad.error(e);
  say(bad.text());
  return cli::kExitBadData;
}

int Messages::usage(const std::string& message) const {
  say(cli::usageMessage(kProgram, message));
  return cli::kExitBadUsage;
}

}  // namespace treeagree::stats
