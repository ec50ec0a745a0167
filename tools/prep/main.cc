// treeagree-prep: writes treeagree's input stream for a distance matrix file
// and a tree file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "cli/last_resort.h"
#include "prep.h"
#include "readers/byte_source.h"
#include "readers/output_file.h"
#include "readers/output_safety.h"

namespace {

bool writeAll(std::FILE* stream, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         std::fflush(stream) == 0;
}

// The legend appears whole or not at all, through a chain of links, over
// a file that keeps its mode and hard links: as treeagree-stats writes its
// files.
bool writeFile(const std::string& path, const std::string& bytes, std::string& error) {
  treeagree::readers::OutputFile file;
  if (!file.open(path, error)) return false;
  file.write(bytes);  // a failed write is commit()'s to report
  return file.commit(error);
}

}  // namespace

static int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  treeagree::prep::PrepFiles files;
  files.read = treeagree::readers::readWholeFile;
  files.open = treeagree::readers::openByteSource;
  files.write = writeFile;
  std::string out;
  std::string err;
  int status = treeagree::prep::runPrep(args, files, out, err);
  // The stream goes first, so that the summary never says it is written
  // when standard output refused it (a full disk, /dev/full).
  if (!writeAll(stdout, out)) {
    const int why = errno;
    static constexpr std::string_view kWritten = "; the stream is written\n";
    if (err.size() >= kWritten.size() &&
        err.compare(err.size() - kWritten.size(), kWritten.size(), kWritten) == 0) {
      err.replace(err.size() - kWritten.size(), kWritten.size(), "; no stream is written\n");
    }
    writeAll(stderr, err);
    std::fprintf(stderr, "treeagree-prep: cannot write standard output: %s\n", std::strerror(why));
    return treeagree::prep::kExitBadUsage;
  }
  writeAll(stderr, err);
  return status;
}

int main(int argc, char** argv) {
  if (!treeagree::readers::ensureStandardDescriptors()) return treeagree::prep::kExitBadUsage;
  treeagree::readers::removeTemporariesOnSignals();
  return treeagree::cli::runOrExplain("treeagree-prep", [&] { return run(argc, argv); });
}
