// Output files that appear whole or not at all: written under a temporary
// name in the same directory as the file they become, then put in place.
//
// A symbolic link (or a chain of them) is followed to its end: the file it
// names is made or replaced, and the links stay. A file that exists keeps
// its mode, owner and hard links: the temporary file takes its mode and
// owner and is renamed over it, unless the file has more than one hard
// link or an owner the run cannot give, in which case the complete
// temporary file is copied into it in place. A device or a pipe is written
// to in place.
//
// An interrupted or aborted run (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT, an abort,
// or SIGPIPE when standard output is a pipe whose reader has gone) removes
// its temporary files before it dies.
#ifndef TREEAGREE_LIB_READERS_OUTPUT_FILE_H_
#define TREEAGREE_LIB_READERS_OUTPUT_FILE_H_

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace treeagree::readers {

class OutputFile {
 public:
  // Opens the temporary file; false with `error` set when it cannot.
  bool open(const std::string& path, std::string& error);
  ~OutputFile();
  bool write(const std::string& text);
  // Closes and puts it in place; false with `error` set on failure.
  bool commit(std::string& error);
  bool isOpen() const { return file_ != nullptr; }

 private:
  std::string path_;
  std::string temporary_;
  std::FILE* file_ = nullptr;
  int slot_ = -1;
  bool failed_ = false;
  bool direct_ = false;   // not a regular file: written to in place
  bool inPlace_ = false;  // copied into the existing file at the end
};

// Installs the handlers that remove temporary files on SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGABRT and SIGPIPE, then die of the signal.
void removeTemporariesOnSignals();

// The end of a chain of symbolic links from `path` (at most 40 links, as
// the system follows): the path of the file that is, or would be, written.
std::string followLinks(const std::string& path);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_OUTPUT_FILE_H_
