// Output files that appear whole or not at all: written under a temporary
// name in the same directory and renamed at the end (a symbolic link's
// target is the file replaced; a device or a pipe is written to in place). An interrupted run
// (Ctrl-C, SIGTERM, SIGHUP, or SIGPIPE when standard output is a pipe
// whose reader has gone) removes its temporary files before it dies.
#ifndef TREEAGREE_TOOLS_STATS_FILES_H_
#define TREEAGREE_TOOLS_STATS_FILES_H_

#include <cstdio>
#include <string>

namespace treeagree::stats {

class OutputFile {
 public:
  // Opens the temporary file; false with `error` set when it cannot.
  bool open(const std::string& path, std::string& error);
  ~OutputFile();
  bool write(const std::string& text);
  // Closes and renames it into place; false with `error` set on failure.
  bool commit(std::string& error);
  bool isOpen() const { return file_ != nullptr; }

 private:
  std::string path_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  int slot_ = -1;
  bool failed_ = false;
  bool direct_ = false;  // not a regular file: written to in place
};

// Installs the handlers that remove temporary files on SIGINT, SIGTERM,
// SIGHUP and SIGPIPE, then die of the signal.
void removeTemporariesOnSignals();

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_FILES_H_
