/*
 * Takes the arguments to an exit status: options are parsed, checked into Settings, and only then
 * handed to Run, so a refused combination ends as a usage message before any run starts.
 */
#include "stats.h"

#include "cli/usage_error.h"
#include "messages.h"
#include "options.h"
#include "run.h"
#include "settings.h"

namespace treeagree::stats {

int runStats(const std::vector<std::string>& args, const StatsIo& io) {
  Options options;
  if (std::optional<int> status = parseOptions(args, options, io)) return *status;
  Settings settings;
  try {
    settings = settingsOf(options, io.reopenable);
  } catch (const cli::UsageError& e) {
    return Messages(io.err).usage(e.message);
  }
  return Run(settings, io).run();
}

}  // namespace treeagree::stats
