// Trees in general Newick notation, as phylogenetic programs write them:
// whitespace and line breaks between any two tokens, quoted labels with ''
// for a quote, comments in square brackets, labels and support values on
// internal nodes, lengths in scientific notation, missing lengths and a
// length on the root.
#ifndef TREEAGREE_LIB_READERS_NEWICK_H_
#define TREEAGREE_LIB_READERS_NEWICK_H_

#include <cstddef>

#include "readers/source.h"
#include "readers/tree.h"

namespace treeagree::readers {

// The most nodes a tree may have: about half a million leaves, far more
// than any tool here takes languages (treeagree-stats holds 65,535), and a
// bound on what one tree costs in memory (a node takes 16 bytes, and its
// label and length their text and 8 and 16 bytes more),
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
