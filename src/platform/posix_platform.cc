#include "platform/posix_platform.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace treeagree {
namespace {

// Waits until `fd` is ready, for descriptors that were left non-blocking by
// whoever handed them to us; without it a full pipe would lose output.
void waitFor(int fd, short events) {
  pollfd p{fd, events, 0};
  while (poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

Platform& processPlatform() {
  static PosixPlatform platform;
  return platform;
}

PosixPlatform::PosixPlatform() {
  // A reader that went away must not kill the run: the write just fails and
  // the failure is ignored. The same for a file-size limit, which then shows
  // as a failed write (reported as a full device).
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

long PosixPlatform::readInput(char* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      waitFor(STDIN_FILENO, POLLIN);
      continue;
    }
    return -1;
  }
}

bool PosixPlatform::inputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

WriteStatus PosixPlatform::writeOutput(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      waitFor(STDOUT_FILENO, POLLOUT);
      continue;
    }
    if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) {
      return WriteStatus::kDeviceFull;
    }
    if (n < 0 && (errno == EACCES || errno == EPERM)) return WriteStatus::kAccessDenied;
    return WriteStatus::kOtherError;
  }
  return WriteStatus::kOk;
}

void PosixPlatform::writeError(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(STDERR_FILENO, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      waitFor(STDERR_FILENO, POLLOUT);
    } else {
      return;
    }
  }
}

void PosixPlatform::endProcess(int status) {
  runExitHook();
  // Every byte already went out through write(2); nothing is buffered, so
  // the process ends without running static destructors.
  ::_exit(status);
}

}  // namespace treeagree
