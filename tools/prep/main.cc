// treeagree-prep: writes treeagree's input stream for a distance matrix file
// and a Newick tree file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "prep.h"

namespace {

bool readAll(std::FILE* file, std::string& bytes) {
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  return !std::ferror(file);
}

bool readFile(const std::string& path, std::string& bytes, std::string& error) {
  if (path == "-") {
    if (readAll(stdin, bytes)) return true;
    error = std::strerror(errno);
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  const bool ok = readAll(file, bytes);
  if (!ok) error = std::strerror(errno);
  std::fclose(file);
  return ok;
}

bool writeAll(std::FILE* stream, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         std::fflush(stream) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string out;
  std::string err;
  int status = treeagree::prep::runPrep(args, readFile, out, err);
  writeAll(stderr, err);
  if (!writeAll(stdout, out)) {
    std::fprintf(stderr, "treeagree-prep: cannot write standard output: %s\n",
                 std::strerror(errno));
    return treeagree::prep::kExitBadUsage;
  }
  return status;
}
