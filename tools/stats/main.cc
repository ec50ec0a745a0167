// treeagree-stats: significance by permutation, samples of trees and any
// number of languages.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "files.h"
#include "readers/output_safety.h"
#include "stats.h"

int main(int argc, char** argv) {
  if (!treeagree::readers::ensureStandardDescriptors()) return treeagree::cli::kExitBadUsage;
  treeagree::stats::removeTemporariesOnSignals();
  // What nothing below catches ends the run with a message and status 2;
  // the temporary files go as the objects that hold them are destroyed.
  try {
    return treeagree::stats::runStats(std::vector<std::string>(argv + 1, argv + argc),
                                      treeagree::stats::systemIo());
  } catch (const std::bad_alloc&) {
    std::fputs("treeagree-stats: out of memory; the inputs are too large for this machine\n",
               stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "treeagree-stats: %s\n", e.what());
  }
  return treeagree::cli::kExitBadUsage;
}
