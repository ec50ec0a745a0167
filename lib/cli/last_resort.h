// What ends a companion tool's run when nothing below its main caught it.
#ifndef TREEAGREE_LIB_CLI_LAST_RESORT_H_
#define TREEAGREE_LIB_CLI_LAST_RESORT_H_

#include <cstdio>
#include <exception>
#include <new>

#include "cli/exit_status.h"

namespace treeagree::cli {

// run()'s status; an exception it lets through ends the run with one line
// "PROGRAM: reason" on standard error and status 2 (out of memory said as
// such), never with an abort. Objects that hold temporary files are
// destroyed on the way out, which removes the files.
template <typename Run>
int runOrExplain(const char* program, Run&& run) {
  try {
    return run();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory; the inputs are too large for this machine\n",
                 program);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
  }
  return kExitBadUsage;
}

}  // namespace treeagree::cli

#endif  // TREEAGREE_LIB_CLI_LAST_RESORT_H_
