// The operating-system calls the tool makes, behind one small interface so
// that tests, benchmarks and the fuzzer can run the whole program in-process
// on memory streams (tests/support/memory_platform.h).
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

// The platform of the current run. Defaults to processPlatform().
Platform& currentPlatform();
void installPlatform(Platform* platform);
// The platform installed, nullptr for the default; unlike currentPlatform()
// it sets nothing of the process's own streams up.
Platform* installedPlatform();

// The process's own standard streams, the platform of runs that install
// none; set up on first use. The executables take the POSIX one
// (posix_platform.cc); a host that only ever runs treeagree in-process, on
// platforms it installs, can define its own instead and leave the process's
// streams and exit out of its build.
Platform& processPlatform();

}  // namespace treeagree

#endif  // TREEAGREE_PLATFORM_PLATFORM_H_
