// The treeagree-stats command: options, inputs, the runs over trees and
// permutations on all threads, outputs, messages and exit status.
#ifndef TREEAGREE_TOOLS_STATS_COMMAND_H_
#define TREEAGREE_TOOLS_STATS_COMMAND_H_

namespace treeagree::stats {

inline constexpr int kExitOk = 0;
inline constexpr int kExitBadData = 1;
inline constexpr int kExitBadUsage = 2;

int runStats(int argc, char** argv);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_COMMAND_H_
