// Matrices for the readers' tests: a file's text read as the tools read it
// (readMatrixFile, format detected), its pairs shown as lines, and the
// refusal as "line:column: message". Header-only; no part of the library.
#ifndef TREEAGREE_LIB_READERS_TEST_MATRICES_H_
#define TREEAGREE_LIB_READERS_TEST_MATRICES_H_

#include <optional>
#include <string>
#include <vector>

#include "readers/matrix.h"

namespace treeagree::readers::testing {

// Every pair's distance as "A-B 0.3", from the cells as the tools take them.
inline std::vector<std::string> pairs(const Matrix& m) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < m.languages.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const std::optional<MatrixEntry> d = matrixDistance(m, i, j);
      out.push_back(m.languages[j].name + "-" + m.languages[i].name + " " + (d ? d->text : "-"));
    }
  }
  return out;
}

inline Matrix read(const std::string& text) {
  SourceText source("m.txt", text);
  return readMatrixFile(source, std::nullopt, 1000, "treeagree holds", "--matrix-format");
}

inline std::string refusal(const std::string& text) {
  SourceText source("m.txt", text);
  try {
    readMatrixFile(source, std::nullopt, 1000, "treeagree holds", "--matrix-format");
  } catch (const InputError& e) {
    const auto at = source.position(e.offset);
    return std::to_string(at.line) + ":" + std::to_string(at.column) + ": " + e.message;
  }
  return "read";
}

}  // namespace treeagree::readers::testing

#endif  // TREEAGREE_LIB_READERS_TEST_MATRICES_H_
