/*
 * Writes short matrix and tree texts to a scratch directory and checks that holdsMatrix tells them
 * apart; an empty file and an unreadable path must both answer false.
 */
#include "binding/file_kind.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace treeagree::binding {
namespace {

TEST(HoldsMatrix, TellsMatrixFilesFromTreeFiles) {
  // An array and not a pointer to a literal, since mkdtemp writes the chosen name over the X's.
  char directory[] = "/tmp/binding_kind_XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const struct {
    const char* text;
    bool matrix;
  } kCases[] = {
      {"((A:1,B:2):0.5,(C:1,D:3):1);\n", false},
      {"\xEF\xBB\xBF\r\n  (A,B);\n", false},
      {"#NEXUS\nbegin trees;\n tree t = (A,B);\nend;\n", false},
      {"#NEXUS\nBEGIN TAXA; DIMENSIONS NTAX=2; END;\nBEGIN DISTANCES;\nMATRIX A 0 B 1 0;\nEND;\n"
       "BEGIN TREES; TREE t = (A,B); END;\n",
       true},
      {"4\nA\nB 0.30\nC 0.50 0.60\nD 0.55 0.70 0.60\n", true},
      {",A,B\nA,0,1\nB,1,0\n", true},
      {"A B 1\n", true},
      {"", false},
  };
  int k = 0;
  for (const auto& c : kCases) {
    const std::string path = std::string(directory) + "/f" + std::to_string(k++);
    // The unnamed stream closes at the end of the statement, so the text is on disk before
    // holdsMatrix opens it.
    std::ofstream(path, std::ios::binary) << c.text;
    EXPECT_EQ(holdsMatrix(path), c.matrix) << c.text;
    std::remove(path.c_str());
  }
  // A file that cannot be read is left to the tree reader to name.
  EXPECT_FALSE(holdsMatrix(std::string(directory) + "/none"));
  // rmdir takes only an empty directory, which is why the loop removes its files.
  rmdir(directory);
}

}  // namespace
}  // namespace treeagree::binding
