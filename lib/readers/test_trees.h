// Trees for the readers' tests: read from a text, and shown as a line.
// Header-only; no part of the library.
#ifndef TREEAGREE_LIB_READERS_TEST_TREES_H_
#define TREEAGREE_LIB_READERS_TEST_TREES_H_

#include <string>

#include "readers/newick.h"
#include "readers/source.h"

namespace treeagree::readers::testing {

// The leaves of a tree with their lengths, in the order of the text:
// "A:1 B:2 ...", and per internal node "(" and its length when it has one.
inline std::string shape(const Tree& tree) {
  std::string out;
  for (std::size_t k = 0; k < tree.size(); ++k) {
    if (!out.empty()) out += ' ';
    out += tree.isLeaf(k) ? std::string(tree.label(k)) : "(";
    if (tree.hasLength(k)) out += ":" + tree.length(k)->text;
  }
  return out;
}

// The one tree of `text`.
inline Tree parsed(const std::string& text) { return readNewick(SourceText("t", text)); }

}  // namespace treeagree::readers::testing

#endif  // TREEAGREE_LIB_READERS_TEST_TREES_H_
