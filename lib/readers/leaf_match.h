// Which language of the matrix each leaf of a tree names.
#ifndef TREEAGREE_LIB_READERS_LEAF_MATCH_H_
#define TREEAGREE_LIB_READERS_LEAF_MATCH_H_

#include <cstddef>
#include <optional>
#include <vector>

#include "readers/matrix.h"
#include "readers/newick.h"
#include "readers/source.h"

namespace treeagree::readers {

// Each tree node's language (an index into matrix.languages), for its leaf
// label: the language of that name, failing that the one language whose
// name equals the label when underscores and blanks are taken alike (Newick
// writes a blank as an underscore). Nothing for internal nodes and for
// leaves that match no language or two (`ambiguous` then holds the two).
struct LeafMatch {
  std::vector<std::optional<std::size_t>> languageOf;  // per node
  struct Ambiguity {
    std::size_t node;
    std::size_t first;
    std::size_t second;
  };
  std::vector<Ambiguity> ambiguous;
  std::vector<bool> ambiguousNode;  // per node: whether it is in `ambiguous`
  // Whether the leaf `node` matches two languages.
  bool isAmbiguous(std::size_t node) const;
};
LeafMatch matchLeaves(const Matrix& matrix, const Tree& tree);

// The leaves matched as treeagree needs them, each language one leaf: a leaf
// that could be two languages, has no name, has no row in the matrix or
// names a language an earlier leaf names is an error; then, when
// `diagnostics` holds no error so far, so is a language that no leaf names.
// The language of each leaf that passed, per node.
std::vector<std::optional<std::size_t>> refuseUnmatchedLeaves(const SourceText& matrixSource,
                                                              const Matrix& matrix,
                                                              const SourceText& treeSource,
                                                              const Tree& tree,
                                                              Diagnostics& diagnostics);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_LEAF_MATCH_H_
