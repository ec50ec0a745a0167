// treeagree-stats: significance by permutation, samples of trees and any
// number of languages.
#include <string>
#include <vector>

#include "cli/last_resort.h"
#include "readers/output_file.h"
#include "readers/output_safety.h"
#include "stats.h"

int main(int argc, char** argv) {
  if (!treeagree::readers::ensureStandardDescriptors()) return treeagree::cli::kExitBadUsage;
  treeagree::readers::removeTemporariesOnSignals();
  return treeagree::cli::runOrExplain("treeagree-stats", [&] {
    return treeagree::stats::runStats(std::vector<std::string>(argv + 1, argv + argc),
                                      treeagree::stats::systemIo());
  });
}
