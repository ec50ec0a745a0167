// The process's real standard streams over POSIX: processPlatform() of the
// executables.
#ifndef TREEAGREE_PLATFORM_POSIX_PLATFORM_H_
#define TREEAGREE_PLATFORM_POSIX_PLATFORM_H_

#include <cstddef>

#include "platform/platform.h"

namespace treeagree {

class PosixPlatform final : public Platform {
 public:
  PosixPlatform();
  long readInput(char* buffer, std::size_t size) override;
  bool inputIsTerminal() override;
  WriteStatus writeOutput(const char* data, std::size_t size) override;
  void writeError(const char* data, std::size_t size) override;
  [[noreturn]] void endProcess(int status) override;
};

}  // namespace treeagree

#endif  // TREEAGREE_PLATFORM_POSIX_PLATFORM_H_
