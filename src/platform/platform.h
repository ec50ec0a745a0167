// The operating-system calls the tool makes, behind one small interface so
// that tests, benchmarks and the fuzzer can run the whole program in-process
// on memory streams.
#ifndef TREEAGREE_PLATFORM_PLATFORM_H_
#define TREEAGREE_PLATFORM_PLATFORM_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace treeagree {

// Outcome of writing bytes to standard output, as the record writer needs to
// tell it apart: a full device and a denied access end the run, anything else
// is ignored.
enum class WriteStatus { kOk, kDeviceFull, kAccessDenied, kOtherError };

class Platform {
 public:
  virtual ~Platform() = default;

  // Reads up to `size` bytes of standard input. Returns the number of bytes
  // read, 0 at end of input, or -1 when the system read fails.
  virtual long readInput(char* buffer, std::size_t size) = 0;

  // Whether standard input is an interactive terminal.
  virtual bool inputIsTerminal() = 0;

  // Writes all `size` bytes to standard output.
  virtual WriteStatus writeOutput(const char* data, std::size_t size) = 0;

  // Writes all `size` bytes to standard error; failures are ignored.
  virtual void writeError(const char* data, std::size_t size) = 0;

  // Ends the run with `status`. The exit hook (if any) runs first, once.
  // The real platform ends the process; in-process platforms unwind instead.
  [[noreturn]] virtual void endProcess(int status) = 0;

  // The routine that runs at every end of the process that passes through
  // endProcess (the late line end of the record writer).
  void setExitHook(void (*hook)(void*), void* context) {
    exitHook_ = hook;
    exitContext_ = context;
  }

 protected:
  void runExitHook() {
    if (exitHook_ != nullptr) {
      auto hook = exitHook_;
      exitHook_ = nullptr;
      hook(exitContext_);
    }
  }

 private:
  void (*exitHook_)(void*) = nullptr;
  void* exitContext_ = nullptr;
};

// The platform of the current run. Defaults to the process's own streams.
Platform& currentPlatform();
void installPlatform(Platform* platform);

// The process's real standard streams over POSIX.
class PosixPlatform final : public Platform {
 public:
  PosixPlatform();
  long readInput(char* buffer, std::size_t size) override;
  bool inputIsTerminal() override;
  WriteStatus writeOutput(const char* data, std::size_t size) override;
  void writeError(const char* data, std::size_t size) override;
  [[noreturn]] void endProcess(int status) override;
};

// Thrown by MemoryPlatform::endProcess to unwind an in-process run.
struct ProcessExit {
  int status;
};

// In-memory streams for tests, benchmarks and the fuzzer.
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

}  // namespace treeagree

#endif  // TREEAGREE_PLATFORM_PLATFORM_H_
