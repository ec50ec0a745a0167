#include "readers/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace treeagree::readers {
namespace {

// The temporary names, for the signal handler: fixed storage, so that it
// needs nothing but unlink.
constexpr int kSlots = 4;
constexpr std::size_t kNameBytes = 4096;
char gNames[kSlots][kNameBytes];
volatile std::sig_atomic_t gUsed[kSlots];

void onSignal(int signal) {
  for (int s = 0; s < kSlots; ++s) {
    if (gUsed[s]) unlink(gNames[s]);
  }
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

int claimSlot(const std::string& name) {
  if (name.size() >= kNameBytes) return -1;
  for (int s = 0; s < kSlots; ++s) {
    if (!gUsed[s]) {
      std::memcpy(gNames[s], name.c_str(), name.size() + 1);
      gUsed[s] = 1;
      return s;
    }
  }
  return -1;
}

}  // namespace

void removeTemporariesOnSignals() {
  // SIGPIPE too: `treeagree-stats ... | head` ends the run when head
  // exits, and the temporary files must go then as well; SIGABRT for a run
  // that ends in abort(). A signal the run was started ignoring stays
  // ignored: under nohup a hang-up must not end it, and with SIGPIPE
  // ignored a closed pipe is a failed write that the run reports.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGPIPE}) {
    struct sigaction current {};
    if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    std::signal(signal, onSignal);
  }
}

std::string followLinks(const std::string& given) {
  std::string path = given;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat link {};
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
    std::vector<char> text(static_cast<std::size_t>(link.st_size) + 2);
    const ssize_t n = readlink(path.c_str(), text.data(), text.size() - 1);
    if (n <= 0) return path;
    const std::string to(text.data(), static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    path = to[0] == '/' || slash == std::string::npos ? to : path.substr(0, slash + 1) + to;
  }
  return path;
}

bool OutputFile::open(const std::string& given, std::string& error) {
  struct stat target {};
  const bool exists = stat(given.c_str(), &target) == 0;
  if (exists && !S_ISREG(target.st_mode)) {
    // A device, a pipe (--null >(gzip > null.gz)) or a directory: written
    // to as it is, since a file renamed onto it would replace it (/dev/stdout
    // would become a file), and it holds no file to be left half-written.
    file_ = std::fopen(given.c_str(), "wb");
    if (file_ == nullptr) {
      error = std::strerror(errno);
      return false;
    }
    path_ = given;
    direct_ = true;
    return true;
  }
  const std::string path = followLinks(given);
  path_ = path;
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  std::string pattern = dir + "." + base + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  temporary_ = name.data();
  slot_ = claimSlot(temporary_);
  if (exists) {
    // The file replaced keeps its mode and owner; one whose hard links or
    // owner a rename would lose is written in place at the end instead.
    fchmod(fd, target.st_mode & 07777);
    const bool owned = fchown(fd, target.st_uid, target.st_gid) == 0;
    inPlace_ = target.st_nlink > 1 || !owned;
  } else {
    // mkstemp makes the file 0600; a new output file gets the usual rights.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }
  file_ = fdopen(fd, "w+b");
  if (file_ == nullptr) {
    error = std::strerror(errno);
    close(fd);
    unlink(temporary_.c_str());
    return false;
  }
  return true;
}

OutputFile::~OutputFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
    if (!direct_) unlink(temporary_.c_str());
  }
  if (slot_ >= 0) gUsed[slot_] = 0;
}

bool OutputFile::write(const std::string& text) {
  if (file_ == nullptr || failed_) return false;
  if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) failed_ = true;
  return !failed_;
}

namespace {

// The whole of `from` (read from its start) into the file at `path`, which
// is truncated first: the existing file, its inode and links kept.
bool copyInto(std::FILE* from, const std::string& path, std::string& error) {
  std::FILE* to = std::fopen(path.c_str(), "r+b");
  if (to == nullptr || ftruncate(fileno(to), 0) != 0) {
    error = std::strerror(errno);
    if (to != nullptr) std::fclose(to);
    return false;
  }
  std::rewind(from);
  char buffer[1 << 16];
  bool fine = true;
  for (std::size_t n; fine && (n = std::fread(buffer, 1, sizeof buffer, from)) > 0;) {
    fine = std::fwrite(buffer, 1, n, to) == n;
  }
  fine = fine && !std::ferror(from) && std::fflush(to) == 0 && fsync(fileno(to)) == 0;
  if (!fine) error = std::strerror(errno);
  return std::fclose(to) == 0 && fine;
}

}  // namespace

bool OutputFile::commit(std::string& error) {
  std::FILE* file = file_;
  file_ = nullptr;
  if (inPlace_ && !failed_ && std::fflush(file) == 0) {
    // The temporary file is complete: only now is the target changed.
    const bool copied = copyInto(file, path_, error);
    std::fclose(file);
    unlink(temporary_.c_str());
    if (slot_ >= 0) gUsed[slot_] = 0;
    slot_ = -1;
    return copied;
  }
  const bool closed = std::fclose(file) == 0;
  if (failed_ || !closed) {
    error = std::strerror(errno);
    if (!direct_) unlink(temporary_.c_str());
    return false;
  }
  if (direct_) return true;
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    error = std::strerror(errno);
    unlink(temporary_.c_str());
    return false;
  }
  if (slot_ >= 0) gUsed[slot_] = 0;
  slot_ = -1;
  return true;
}

}  // namespace treeagree::readers
