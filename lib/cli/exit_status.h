// The exit status of treeagree-prep and treeagree-stats, as their help and
// man pages give it.
#ifndef TREEAGREE_LIB_CLI_EXIT_STATUS_H_
#define TREEAGREE_LIB_CLI_EXIT_STATUS_H_

namespace treeagree::cli {

// The results are written (warnings may have been given).
inline constexpr int kExitOk = 0;
// The data cannot be used as it is; the messages say where and why.
inline constexpr int kExitBadData = 1;
// Bad usage, or a file that cannot be read or written.
inline constexpr int kExitBadUsage = 2;
// The caller's cancellation check stopped the run (treeagree-stats
// in-process); the executable is ended by the signal itself instead. The
// value is the shell's for a run ended by SIGINT.
inline constexpr int kExitCancelled = 130;

}  // namespace treeagree::cli

#endif  // TREEAGREE_LIB_CLI_EXIT_STATUS_H_
