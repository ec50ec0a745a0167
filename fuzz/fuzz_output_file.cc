// libFuzzer target for treeagree-stats' output files (--null, --plot): in a
// fresh directory, the bytes set up what the name is (nothing, a file with a
// mode of its own, a file with a second hard link, a chain of symbolic links
// to a file or to nothing, a directory), then write a text in pieces and
// commit it or give it up. After a commit the file at the chain's end holds
// exactly the text, the links are still links, and a file that was there
// keeps its mode and its hard links; given up, the old file is untouched.
// Either way no temporary file is left. Traps on a broken invariant.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "readers/output_file.h"
#include "invariant.h"

using namespace treeagree;

namespace {

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void put(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  return names;
}

void removeAll(const std::string& dir) {
  for (const std::string& name : entries(dir)) {
    const std::string path = dir + "/" + name;
    struct stat s {};
    if (lstat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode)) {
      removeAll(path);
    } else {
      unlink(path.c_str());
    }
  }
  rmdir(dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  if (size < 4) return 0;
  char pattern[] = "/tmp/treeagree-fuzz-out.XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 0;
  const std::string dir = pattern;
  const uint8_t kind = bytes[0] % 6;
  const std::size_t links = 1 + bytes[1] % 4;
  const mode_t mode = 0600 | (bytes[2] & 0x3F);  // the owner can write it and read it back
  const bool commit = (bytes[3] & 1) != 0;
  const std::string text(reinterpret_cast<const char*>(bytes) + 4, size - 4);
  const std::string old = "old contents\n";

  const std::string name = dir + "/out.tsv";
  std::string end = name;  // the file the name leads to
  bool existed = false;
  switch (kind) {
    case 1:  // a file of its own mode
    case 2:  // and a second hard link
      put(name, old);
      chmod(name.c_str(), mode);
      existed = true;
      if (kind == 2) link(name.c_str(), (dir + "/other").c_str());
      break;
    case 3:  // a chain of links to a file
    case 4:  // a chain of links to nothing yet
      end = dir + "/target";
      if (kind == 3) {
        put(end, old);
        chmod(end.c_str(), mode);
        existed = true;
      }
      for (std::size_t k = links; k-- > 0;) {
        const std::string from = k == 0 ? name : dir + "/link" + std::to_string(k);
        const std::string to = k + 1 == links ? "target" : "link" + std::to_string(k + 1);
        symlink(to.c_str(), from.c_str());
      }
      break;
    case 5:  // a directory: refused or written to in place, never replaced
      mkdir(name.c_str(), 0700);
      break;
    default:
      break;
  }
  struct stat before {};
  stat(end.c_str(), &before);

  {
    readers::OutputFile file;
    std::string why;
    if (file.open(name, why)) {
      for (std::size_t p = 0; p < text.size(); p += 7) file.write(text.substr(p, 7));
      if (commit) {
        const bool done = file.commit(why);
        if (kind != 5) {
          CHECK(done);
          CHECK(contents(end) == text);
          struct stat after {};
          CHECK(stat(end.c_str(), &after) == 0);
          if (existed) {
            CHECK((after.st_mode & 07777) == (before.st_mode & 07777));
            CHECK(after.st_nlink == before.st_nlink);
          }
          if (kind == 2) CHECK(contents(dir + "/other") == text);
        }
      }
    } else {
      CHECK(kind == 5);
    }
  }
  if (!commit && existed) CHECK(contents(end) == old);
  if (kind == 3 || kind == 4) {
    struct stat s {};
    CHECK(lstat(name.c_str(), &s) == 0 && S_ISLNK(s.st_mode));
  }
  for (const std::string& entry : entries(dir)) CHECK(entry.rfind(".", 0) != 0);
  removeAll(dir);
  return 0;
}
