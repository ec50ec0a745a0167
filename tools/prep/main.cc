// treeagree-prep: writes treeagree's input stream for a distance matrix file
// and a tree file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "prep.h"
#include "readers/byte_source.h"

namespace {

bool writeAll(std::FILE* stream, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         std::fflush(stream) == 0;
}

bool readWhole(const std::string& path, std::size_t maxBytes, std::string& bytes,
               std::string& error) {
  std::unique_ptr<treeagree::readers::ByteSource> source =
      treeagree::readers::openByteSource(path, error);
  return source && treeagree::readers::readAllBytes(*source, maxBytes, bytes, error);
}

bool writeFile(const std::string& path, const std::string& bytes, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  const bool ok = writeAll(file, bytes);
  if (!ok) error = std::strerror(errno);
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  treeagree::prep::PrepFiles files;
  files.read = readWhole;
  files.open = treeagree::readers::openByteSource;
  files.write = writeFile;
  std::string out;
  std::string err;
  int status = treeagree::prep::runPrep(args, files, out, err);
  writeAll(stderr, err);
  if (!writeAll(stdout, out)) {
    std::fprintf(stderr, "treeagree-prep: cannot write standard output: %s\n",
                 std::strerror(errno));
    return treeagree::prep::kExitBadUsage;
  }
  return status;
}
