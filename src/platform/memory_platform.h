// Standard streams in memory, so that the companion tools, tests,
// benchmarks and the fuzzer can run treeagree's phases, or a whole run,
// inside their own process.
#ifndef TREEAGREE_PLATFORM_MEMORY_PLATFORM_H_
#define TREEAGREE_PLATFORM_MEMORY_PLATFORM_H_

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace treeagree {

// Thrown by MemoryPlatform::endProcess to unwind an in-process run.
struct ProcessExit {
  int status;
};

// Standard input from memory; standard output and error kept in memory.
class MemoryPlatform final : public Platform {
 public:
  explicit MemoryPlatform(std::string_view input, bool terminal = false)
      : input_(input), terminal_(terminal) {}

  long readInput(char* buffer, std::size_t size) override;
  bool inputIsTerminal() override { return terminal_; }
  WriteStatus writeOutput(const char* data, std::size_t size) override;
  void writeError(const char* data, std::size_t size) override;
  [[noreturn]] void endProcess(int status) override;

  // Makes every later write to standard output fail with `status`.
  void failOutputWith(WriteStatus status) { outputFailure_ = status; }
  // Makes every later read of standard input fail.
  void failInput() { inputFails_ = true; }
  // Limits each read to `n` bytes, to exercise records split across reads.
  void setReadChunk(std::size_t n) { readChunk_ = n; }

  const std::string& output() const { return output_; }
  const std::string& error() const { return error_; }

 private:
  std::string_view input_;
  std::size_t inputPos_ = 0;
  std::size_t readChunk_ = 0;
  bool terminal_;
  bool inputFails_ = false;
  WriteStatus outputFailure_ = WriteStatus::kOk;
  std::string output_;
  std::string error_;
};

// Runs `body` with `platform` installed as the current platform, then puts
// back the platform before it. The status with which the run ended inside
// `body` (a failure report, or the stop sequence), nothing when `body`
// returned. Not for concurrent use: there is one current platform.
std::optional<int> runOnPlatform(MemoryPlatform& platform, const std::function<void()>& body);

}  // namespace treeagree

#endif  // TREEAGREE_PLATFORM_MEMORY_PLATFORM_H_
