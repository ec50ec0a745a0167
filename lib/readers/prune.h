// --prune: the languages that the matrix and the tree do not share are left
// out of both, every path between the leaves kept keeping its exact length.
#ifndef TREEAGREE_LIB_READERS_PRUNE_H_
#define TREEAGREE_LIB_READERS_PRUNE_H_

#include <cstddef>
#include <vector>

#include "readers/matrix.h"
#include "readers/newick.h"

namespace treeagree::readers {

// Keeps only the languages for which `keep` is true, rows and columns alike.
void pruneMatrix(Matrix& matrix, const std::vector<bool>& keep);

// Drops the leaves for which `keep` (indexed by node) is false, then every
// internal node left without children, and folds every internal node left
// with one child into that child, adding the two lengths exactly: the path
// between any two kept leaves keeps its length to the last digit. A missing
// length adds as 0; a sum of two missing lengths stays missing. Returns the
// indices (in the old tree) of the leaves dropped. Nodes stay in the order
// their text begins.
std::vector<std::size_t> pruneTree(Tree& tree, const std::vector<bool>& keep);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_PRUNE_H_
