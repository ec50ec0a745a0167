// The treeagree-prep command: options, files, messages and exit status.
#ifndef TREEAGREE_TOOLS_PREP_PREP_H_
#define TREEAGREE_TOOLS_PREP_PREP_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "readers/byte_source.h"

namespace treeagree::prep {

using cli::kExitBadData;
using cli::kExitBadUsage;
using cli::kExitOk;

// Reads the file at `path` ("-" for standard input) into `bytes`, or puts
// the reason it cannot into `error` and returns false.
using FileReader =
    std::function<bool(const std::string& path, std::string& bytes, std::string& error)>;

// The files of a run: the matrix read whole (at most `maxBytes`), the tree
// file read as it is parsed, the legend written. Each gives the system's
// reason in `error` when it fails.
struct PrepFiles {
  std::function<bool(const std::string& path, std::size_t maxBytes, std::string& bytes,
                     std::string& error)>
      read;
  std::function<std::unique_ptr<readers::ByteSource>(const std::string& path, std::string& error)> open;
  std::function<bool(const std::string& path, const std::string& bytes, std::string& error)>
      write;
};

// Runs the command with `args` (without the program name); fills `out` with
// the stream and `err` with the messages, and returns the exit status.
int runPrep(const std::vector<std::string>& args, const PrepFiles& files, std::string& out,
            std::string& err);

// The same with every file read whole by `readFile` and none written.
int runPrep(const std::vector<std::string>& args, const FileReader& readFile, std::string& out,
            std::string& err);

}  // namespace treeagree::prep

#endif  // TREEAGREE_TOOLS_PREP_PREP_H_
