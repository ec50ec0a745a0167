// The command line of treeagree-stats: the options as given, and their
// definitions, help and version.
#ifndef TREEAGREE_TOOLS_STATS_OPTIONS_H_
#define TREEAGREE_TOOLS_STATS_OPTIONS_H_

#include <optional>
#include <string>
#include <vector>

#include "rng.h"
#include "stats.h"

namespace treeagree::stats {

// Each option's text as given (empty when not given), before its checks.
struct Options {
  std::string matrix, tree, matrixFormat, stream, versus, control;
  std::string permutations = "999";
  std::string seed = std::to_string(kDefaultSeed);
  std::string alternative = "greater";
  std::string burnin, thin, treeIndex, treeName, threads, format = "table";
  std::string nullFile, plotFile;
  std::string methods = "gamma,tau-a";
  std::string negativeLengths, scaleMatrix, scaleTree;
  bool unitLengths = false, prune = false;
  bool noProgress = false;
};

// Reads `args` into `options`. A status when the run ends here: the help or
// the version written to `io.out`, or bad usage told on `io.err`.
std::optional<int> parseOptions(const std::vector<std::string>& args, Options& options,
                                const StatsIo& io);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_OPTIONS_H_
