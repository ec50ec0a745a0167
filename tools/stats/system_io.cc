// The executable's files and streams: the system's.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "readers/output_file.h"
#include "stats.h"

namespace treeagree::stats {
namespace {

class SystemOutput : public OutputSink {
 public:
  bool open(const std::string& path, std::string& error) { return file_.open(path, error); }
  bool write(std::string_view text) override { return file_.write(std::string(text)); }
  bool commit(std::string& error) override { return file_.commit(error); }

 private:
  readers::OutputFile file_;
};

bool writeAll(std::FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

}  // namespace

StatsIo systemIo() {
  StatsIo io;
  io.read = readers::readWholeFile;
  io.open = readers::openByteSource;
  io.reopenable = [](const std::string& path) {
    struct stat s {};
    return path != "-" && (stat(path.c_str(), &s) != 0 || S_ISREG(s.st_mode));
  };
  io.create = [](const std::string& path, std::string& error) -> std::unique_ptr<OutputSink> {
    auto file = std::make_unique<SystemOutput>();
    if (!file->open(path, error)) return nullptr;
    return file;
  };
  io.out = [](std::string_view text) {
    if (text.empty()) return std::fflush(stdout) == 0 && !std::ferror(stdout);
    return writeAll(stdout, text);
  };
  // What was written to standard output goes first, so that the two read
  // in order where they are one file.
  io.err = [](std::string_view text) {
    std::fflush(stdout);
    writeAll(stderr, text);
  };
  io.errIsTerminal = isatty(STDERR_FILENO) != 0;
  return io;
}

}  // namespace treeagree::stats
