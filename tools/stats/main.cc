// treeagree-stats: significance by permutation, samples of trees and any
// number of languages.
#include <string>
#include <vector>

#include "files.h"
#include "stats.h"

int main(int argc, char** argv) {
  treeagree::stats::removeTemporariesOnSignals();
  return treeagree::stats::runStats(std::vector<std::string>(argv + 1, argv + argc),
                                    treeagree::stats::systemIo());
}
