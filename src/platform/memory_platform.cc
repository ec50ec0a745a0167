#include "platform/memory_platform.h"

#include <algorithm>
#include <cstring>

namespace treeagree {

// Returns 0 once inputPos_ reaches the end, which callers take as end of input. A chunk limit of 0
// means no limit.
long MemoryPlatform::readInput(char* buffer, std::size_t size) {
  if (inputFails_) return -1;
  std::size_t n = std::min(size, input_.size() - inputPos_);
  if (readChunk_ != 0) n = std::min(n, readChunk_);
  if (n > 0) std::memcpy(buffer, input_.data() + inputPos_, n);
  inputPos_ += n;
  return static_cast<long>(n);
}

WriteStatus MemoryPlatform::writeOutput(const char* data, std::size_t size) {
  if (outputFailure_ != WriteStatus::kOk) return outputFailure_;
  output_.append(data, size);
  return WriteStatus::kOk;
}

void MemoryPlatform::writeError(const char* data, std::size_t size) { error_.append(data, size); }

void MemoryPlatform::endProcess(int status) {
  // The hook must run before the throw, since unwinding destroys the writer it points to.
  runExitHook();
  throw ProcessExit{status};
}

std::optional<int> runOnPlatform(MemoryPlatform& platform, const std::function<void()>& body) {
  // Taken from installedPlatform(), not currentPlatform(), so that a null default is put back as
  // null and the process's own streams are not set up.
  Platform* previous = installedPlatform();
  installPlatform(&platform);
  std::optional<int> status;
  try {
    body();
  } catch (const ProcessExit& exit) {
    status = exit.status;
  }
  installPlatform(previous);
  return status;
}

}  // namespace treeagree
