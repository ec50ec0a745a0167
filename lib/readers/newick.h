// Trees in general Newick notation, as phylogenetic programs write them:
// whitespace and line breaks between any two tokens, quoted labels with ''
// for a quote, comments in square brackets, labels and support values on
// internal nodes, lengths in scientific notation, missing lengths and a
// length on the root.
#ifndef TREEAGREE_LIB_READERS_NEWICK_H_
#define TREEAGREE_LIB_READERS_NEWICK_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "readers/decimal.h"
#include "readers/source.h"

namespace treeagree::readers {

struct BranchLength {
  std::string text;  // as written
  Decimal value;
  std::size_t offset;
};

struct TreeNode {
  std::vector<std::size_t> children;  // empty for a leaf
  // The label with its quotes removed; in an unquoted label an underscore
  // stands for a blank. Internal labels (support values) are kept only to be
  // dropped.
  std::string label;
  std::size_t offset;  // the leaf's label, or the internal node's "("
  std::size_t depth;   // the number of internal nodes above it
  std::optional<BranchLength> length;

  bool isLeaf() const { return children.empty(); }
};

// Nodes in the order their text begins, so internal nodes come in the order
// of their "(" and nodes[0] is the root.
struct Tree {
  std::vector<TreeNode> nodes;
};

// The most nodes a tree may have: about half a million leaves, far more
// than any tool here takes languages (treeagree-stats holds 65,535), and a
// bound on what one tree costs in memory (a node takes some 200 bytes),
// whatever its text holds.
inline constexpr std::size_t kMaxTreeNodes = std::size_t{1} << 20;

// Reads exactly one tree, ended by ";"; throws InputError at the first
// thing that is not Newick, a tree of more than kMaxTreeNodes nodes
// included. Never recurses, so any depth of nesting is read (and judged
// later).
Tree readNewick(const SourceText& source);

// The same from `start` on, for a tree that stands inside other text (the
// command "tree NAME = ...;" of a NEXUS file); the ';' must end the text.
Tree readNewickAt(const SourceText& source, std::size_t start);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_NEWICK_H_
