// treeagree-stats: significance by permutation, samples of trees and any
// number of languages.
#include <cstdio>
#include <exception>
#include <new>

#include "command.h"
#include "readers/output_safety.h"

int main(int argc, char** argv) {
  if (!treeagree::readers::ensureStandardDescriptors()) return 2;
  // What nothing below catches ends the run with a message and status 2;
  // the temporary files go as the objects that hold them are destroyed.
  try {
    return treeagree::stats::runStats(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("treeagree-stats: out of memory; the inputs are too large for this machine\n",
               stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "treeagree-stats: %s\n", e.what());
  }
  return 2;
}
