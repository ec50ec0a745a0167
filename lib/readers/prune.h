// --prune: the languages that the matrix and the tree do not share are left
// out of both, every path between the leaves kept keeping its exact length.
#ifndef TREEAGREE_LIB_READERS_PRUNE_H_
#define TREEAGREE_LIB_READERS_PRUNE_H_

#include <cstddef>
#include <string>
#include <vector>

#include "readers/leaf_match.h"
#include "readers/matrix.h"
#include "readers/newick.h"
#include "readers/source.h"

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

// The internal nodes with one child (a classification's groups of one
// member), which change no path between two leaves.
std::size_t singleChildNodes(const Tree& tree);
// Folds each of them into its child, adding the lengths exactly (pruneTree
// keeping every leaf); the number folded.
std::size_t foldSingleChildNodes(Tree& tree);

// The languages some leaf names, by the match of a tree's leaves.
std::vector<bool> languagesInTree(const LeafMatch& match, std::size_t languages);

// The leaves --prune keeps: those that name a language of the matrix, and
// those it leaves for the checks to refuse (a leaf that could be two
// languages, a leaf without a name).
std::vector<bool> leavesInMatrix(const LeafMatch& match, const Tree& tree);

// pruneMatrix and pruneTree with the warning that names what goes, at the
// file it goes from, and what lacks it; nothing when nothing goes.
void leaveOutLanguages(const std::string& matrixFile, Matrix& matrix,
                       const std::vector<bool>& keep, Diagnostics& diagnostics,
                       const std::string& lacking = "the tree");
void leaveOutLeaves(const std::string& treeFile, Tree& tree, const std::vector<bool>& keep,
                    Diagnostics& diagnostics);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_PRUNE_H_
