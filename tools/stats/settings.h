// What a run does, from the options' texts checked one against another:
// the inputs, the trees taken, the permutations, the outputs.
#ifndef TREEAGREE_TOOLS_STATS_SETTINGS_H_
#define TREEAGREE_TOOLS_STATS_SETTINGS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "options.h"
#include "output.h"
#include "readers/lengths.h"
#include "readers/matrix.h"
#include "methods.h"
#include "rng.h"
#include "statistics.h"
#include "tree_selection.h"

namespace treeagree::stats {

struct Settings {
  // The files as given; `stream` empty for a matrix and a tree file.
  std::string matrix, tree, stream, nullFile, plotFile;
  std::string languagesFile;  // each language's counts (--languages)
  std::string versus;  // a second matrix in place of the trees (--versus)
  std::string control;  // a third matrix held constant (--control)
  std::string strata;   // the groups the permutations stay within (--strata)
  bool missingPairwise = false;  // --missing pairwise
  uint32_t correlogram = 0;  // distance classes of the correlogram (--correlogram), 0 none
  std::optional<readers::MatrixFormat> matrixFormat;  // detected when not given
  readers::LengthOptions lengths;
  readers::NameMatching nameMatching = readers::NameMatching::kExact;
  int64_t scaleMatrix = 0, scaleTree = 0;  // powers of ten
  bool prune = false;
  TreeSelection selection;
  uint64_t permutations = 0;
  uint64_t seed = kDefaultSeed;
  Alternative alternative = Alternative::kGreater;
  unsigned threads = 1;
  Format format = Format::kTable;
  bool progress = true;
  // The statistics, in the order given (--method).
  std::vector<Method> methods = {Method::kGamma, Method::kTauA};

  // Whether a method needs the engine's counts (gamma, tau-a), and the
  // methods of the exact values (tau-b, spearman, pearson) in their order.
  bool wantsCounts() const;
  std::vector<Method> exactMethods() const;
};

// Throws cli::UsageError for a value or a combination that cannot run.
// `reopenable` tells whether the tree file can be read twice (for a
// burn-in in percent).
Settings settingsOf(const Options& options,
                    const std::function<bool(const std::string& path)>& reopenable);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_SETTINGS_H_
