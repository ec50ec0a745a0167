#include "readers/output_safety.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace treeagree::readers {
namespace {

bool statOf(const std::string& path, struct stat& out) {
  if (path == "-") return fstat(STDIN_FILENO, &out) == 0;
  return stat(path.c_str(), &out) == 0;
}

}  // namespace

bool ensureStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() takes the lowest free descriptor, which is this one.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != fd) {
      if (opened >= 0) close(opened);
      return false;
    }
  }
  return true;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat x {};
  struct stat y {};
  if (!statOf(a, x) || !statOf(b, y)) return false;
  // A terminal or /dev/null as both input and output is no clash: nothing
  // is read back from what is written.
  if (!S_ISREG(x.st_mode)) return false;
  return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

}  // namespace treeagree::readers
