// Which language of the matrix each leaf of a tree names.
#ifndef TREEAGREE_LIB_READERS_LEAF_MATCH_H_
#define TREEAGREE_LIB_READERS_LEAF_MATCH_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "readers/matrix.h"
#include "readers/newick.h"
#include "readers/source.h"

namespace treeagree::readers {

// Each tree node's language (an index into matrix.languages), for its leaf
// label: the language of that name, failing that the one language whose
// name equals the label when underscores and blanks are taken alike (Newick
// writes a blank as an underscore), and with matrix.nameMatching
// kIgnoreCase, failing that the one whose name equals it when ASCII case
// and runs of blanks are ignored too. Nothing for internal nodes and for
// leaves that match no language or two (`ambiguous` then holds the two).
// A language's index, per node: 8 bytes, as a tree of a million leaves has
// them.
using NodeLanguages = std::vector<std::optional<std::uint32_t>>;

struct LeafMatch {
  NodeLanguages languageOf;  // per node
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
NodeLanguages refuseUnmatchedLeaves(const SourceText& matrixSource, const Matrix& matrix,
                                    const SourceText& treeSource, const Tree& tree,
                                    Diagnostics& diagnostics);

// For leaves that matched no language: what explains it, when it can be
// seen, "" otherwise. Names that match when case and blanks are ignored
// (and --match-names ignore-case, `option`, to take them so); a file that
// is not UTF-8, whose names cannot equal those of a UTF-8 file.
std::string unmatchedNamesNote(const Matrix& matrix, const SourceText& matrixSource,
                               const Tree& tree, const SourceText& treeSource,
                               const LeafMatch& match, const std::string& option);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_LEAF_MATCH_H_
