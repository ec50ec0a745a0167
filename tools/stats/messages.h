// What treeagree-stats says on standard error when a run cannot go on: a
// file that cannot be read or written, a tree file that fails, bad usage.
#ifndef TREEAGREE_TOOLS_STATS_MESSAGES_H_
#define TREEAGREE_TOOLS_STATS_MESSAGES_H_

#include <functional>
#include <string>
#include <string_view>

#include "readers/source.h"

namespace treeagree::stats {

inline constexpr const char* kProgram = "treeagree-stats";

// A file's name in messages and headers: "<stdin>" for "-".
std::string displayName(const std::string& path);

class Messages {
 public:
  explicit Messages(const std::function<void(std::string_view)>& err) : err_(err) {}
  void say(std::string_view text) const {
    if (!text.empty()) err_(text);
  }
  // The report, and the status of bad usage.
  int cannotRead(const std::string& name, const std::string& why) const;
  int cannotWrite(const std::string& name, const std::string& why) const;
  // A read the system refuses (a directory, an I/O error) is a file that
  // cannot be read, status 2, as treeagree-prep has it; anything else is a
  // fault in the data at its place, status 1.
  int treeFileError(const readers::FileError& e) const;
  // The message and "Try ... --help", status 2.
  int usage(const std::string& message) const;

 private:
  const std::function<void(std::string_view)>& err_;
};

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_MESSAGES_H_
