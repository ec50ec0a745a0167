// The treeagree-prep command: options, files, messages and exit status.
#ifndef TREEAGREE_TOOLS_PREP_PREP_H_
#define TREEAGREE_TOOLS_PREP_PREP_H_

#include <functional>
#include <string>
#include <vector>

namespace treeagree::prep {

inline constexpr int kExitOk = 0;
inline constexpr int kExitBadData = 1;
inline constexpr int kExitBadUsage = 2;

// Reads the file at `path` ("-" for standard input) into `bytes`, or puts
// the reason it cannot into `error` and returns false.
using FileReader =
    std::function<bool(const std::string& path, std::string& bytes, std::string& error)>;

// Runs the command with `args` (without the program name); fills `out` with
// the stream and `err` with the messages, and returns the exit status.
int runPrep(const std::vector<std::string>& args, const FileReader& readFile, std::string& out,
            std::string& err);

}  // namespace treeagree::prep

#endif  // TREEAGREE_TOOLS_PREP_PREP_H_
