// The command line of treeagree-stats: its options (those it shares with
// treeagree-prep from lib/cli), each value checked as it is read, and the
// help and version.
#ifndef TREEAGREE_TOOLS_STATS_OPTIONS_H_
#define TREEAGREE_TOOLS_STATS_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output.h"
#include "readers/lengths.h"
#include "readers/matrix.h"
#include "statistics.h"
#include "stats.h"

namespace treeagree::stats {

// Each option as given; nothing (or empty) when it is not.
struct Options {
  std::optional<std::string> matrix, tree, stream, versus, control, strata;
  std::optional<readers::MatrixFormat> matrixFormat;
  readers::NameMatching nameMatching = readers::NameMatching::kExact;
  std::optional<uint64_t> permutations, seed;
  std::optional<Alternative> alternative;
  std::optional<std::string> burnin, thin;  // checked with the selection
  std::vector<std::pair<uint64_t, uint64_t>> treeIndex;
  std::optional<std::string> treeName;
  std::optional<unsigned> threads;
  std::optional<Format> format;
  std::optional<std::string> nullFile, plotFile, languagesFile;
  std::optional<std::string> methods;  // checked with the settings
  std::optional<uint64_t> correlogram;
  bool missingPairwise = false;
  std::optional<readers::NegativeLengths> negativeLengths;
  std::optional<int64_t> scaleMatrix, scaleTree;
  bool unitLengths = false, prune = false, noProgress = false;
};

// The most threads a run takes: 4 times the processors, enough to keep them
// busy while others wait, and a bound on the memory of the counts.
unsigned maxThreads();

// Reads `args` into `options`. A status when the run ends here: the help or
// the version written to `io.out`, or bad usage told on `io.err`.
std::optional<int> parseOptions(const std::vector<std::string>& args, Options& options,
                                const StatsIo& io);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_OPTIONS_H_
