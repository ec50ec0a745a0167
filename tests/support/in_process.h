// Runs code against in-memory standard streams, catching the end of the
// process that a failure (or the stop sequence) causes.
#ifndef TREEAGREE_TESTS_SUPPORT_IN_PROCESS_H_
#define TREEAGREE_TESTS_SUPPORT_IN_PROCESS_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/memory_platform.h"
#include "platform/platform.h"

namespace treeagree::testing {

// The end of an in-process run.
struct Ended {
  std::optional<int> status;  // empty when the code returned normally
  std::string output;
  std::string error;
};

// Installs a MemoryPlatform over `input` for the duration of `body`.
inline Ended runInProcess(std::string_view input, const std::function<void()>& body,
                          bool terminal = false,
                          const std::function<void(MemoryPlatform&)>& setup = nullptr) {
  MemoryPlatform platform(input, terminal);
  if (setup) setup(platform);
  installPlatform(&platform);
  Ended ended;
  try {
    body();
  } catch (const ProcessExit& exit) {
    ended.status = exit.status;
  }
  installPlatform(nullptr);
  ended.output = platform.output();
  ended.error = platform.error();
  return ended;
}

// The second line of a failure report ("F6501: READ(CON)"), or "" when the
// text is no failure report.
inline std::string failureLine(const std::string& error) {
  const std::string head = "\r\nrun-time error ";
  if (error.rfind(head, 0) != 0) return "";
  std::size_t end = error.find("\r\n", head.size());
  return error.substr(head.size(), end - head.size());
}

}  // namespace treeagree::testing

#endif  // TREEAGREE_TESTS_SUPPORT_IN_PROCESS_H_
