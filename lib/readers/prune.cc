/*
 * Cuts a matrix and a tree down to the languages they share, and folds tree nodes that have a
 * single child. A LeafMatch is turned into a keep mask by languagesInTree or leavesInMatrix;
 * leaveOutLanguages and leaveOutLeaves name what the mask drops in a warning, then hand it to
 * pruneMatrix or pruneTree. Masks are indexed by the positions of the unpruned matrix or tree, so
 * they have to be made before that side is pruned. The tree code relies on preorder: a node's
 * first child is the next node, and subtreeEnd of a child leads to its next sibling.
 */
#include "readers/prune.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "readers/decimal.h"

namespace treeagree::readers {

void pruneMatrix(Matrix& matrix, const std::vector<bool>& keep) { matrix.keepOnly(keep); }

// Works in three passes: backward to mark what stays, with a stack to write the kept nodes into
// `out`, and backward again for the subtree ends. `keep` needs an entry for each node, though just
// those of leaves are read. If no leaf is kept, the tree becomes empty.
std::vector<std::size_t> pruneTree(Tree& tree, const std::vector<bool>& keep) {
  const std::size_t n = tree.size();
  std::vector<std::size_t> dropped;
  std::vector<std::uint32_t> keptChildren(n, 0);
  std::vector<bool> kept(n, false);
  // Children come after their parent, so one backward pass settles them.
  for (std::size_t k = n; k-- > 0;) {
    if (tree.isLeaf(k)) {
      kept[k] = keep[k];
      if (!kept[k]) dropped.push_back(k);
    } else {
      // Hops from sibling to sibling; the grandchildren in between are already counted in their
      // own parents.
      for (std::size_t c = k + 1; c < tree.subtreeEnd(k); c = tree.subtreeEnd(c)) {
        keptChildren[k] += kept[c] ? 1 : 0;
      }
      kept[k] = keptChildren[k] > 0;
    }
  }
  // The backward pass met the leaves last to first; callers get them in tree order.
  std::reverse(dropped.begin(), dropped.end());

  // An absent length is passed through rather than turned into 0, so two absent ones stay absent.
  // The sum takes the lower node's offset.
  auto add = [](const std::optional<BranchLength>& above,
                std::optional<BranchLength> own) -> std::optional<BranchLength> {
    if (!above) return own;
    if (!own) return above;
    Decimal sum = addDecimals(above->value, own->value);
    return BranchLength{decimalText(sum), sum, own->offset};
  };

  Tree out;
  std::vector<std::uint32_t> parent;  // in `out`
  struct Visit {
    std::size_t node;
    std::uint32_t parent;       // in `out`
    std::optional<BranchLength> above;  // lengths of folded nodes above it
  };
  std::vector<Visit> stack;
  if (n > 0 && kept[0]) stack.push_back({0, Tree::kNone, std::nullopt});
  while (!stack.empty()) {
    Visit visit = std::move(stack.back());
    stack.pop_back();
    const std::size_t k = visit.node;
    // A folded node is not written: its child takes over its parent and its length. With 0.003
    // above 0.02 above A:0.1, the child first inherits 0.003, then 0.023, and A is written with
    // 0.123.
    if (!tree.isLeaf(k) && keptChildren[k] == 1) {
      for (std::size_t c = k + 1; c < tree.subtreeEnd(k); c = tree.subtreeEnd(c)) {
        if (kept[c]) stack.push_back({c, visit.parent, add(visit.above, tree.length(k))});
      }
      continue;
    }
    const std::size_t index = out.add(tree.offset(k));
    parent.push_back(visit.parent);
    out.setLabel(index, tree.label(k));
    if (std::optional<BranchLength> length = add(visit.above, tree.length(k))) {
      out.setLength(index, length->value, length->text, length->offset);
    }
    std::vector<std::size_t> children;
    for (std::size_t c = k + 1; c < tree.subtreeEnd(k); c = tree.subtreeEnd(c)) {
      if (kept[c]) children.push_back(c);
    }
    // Pushed last to first, so that the first child is popped first and `out` stays in preorder.
    for (std::size_t c = children.size(); c-- > 0;) {
      stack.push_back({children[c], static_cast<std::uint32_t>(index), std::nullopt});
    }
  }
  // Nodes were added in preorder: each subtree ends where the last node
  // under it is, which one backward pass over the parents settles.
  std::vector<std::uint32_t> end(out.size());
  for (std::size_t k = 0; k < out.size(); ++k) end[k] = static_cast<std::uint32_t>(k + 1);
  // Stops before node 0, whose parent is kNone and no index. For a root, A, an inner node and its
  // leaves C and D, the ends start as 1 2 3 4 5; D raises the inner node's to 5, which then raises
  // the root's to 5.
  for (std::size_t k = out.size(); k-- > 1;) {
    end[parent[k]] = std::max(end[parent[k]], end[k]);
  }
  for (std::size_t k = 0; k < out.size(); ++k) out.setSubtreeEnd(k, end[k]);
  // A root folded into its one child leaves that child as the root: the
  // length above it runs to no other kept leaf, so it is dropped.
  if (!out.empty() && keptChildren[0] == 1) out.clearLength(0);
  tree = std::move(out);
  return dropped;
}

// `languages` must be the size of the matrix the match was made with, since the matched indices
// are used unchecked.
std::vector<bool> languagesInTree(const LeafMatch& match, std::size_t languages) {
  std::vector<bool> inTree(languages, false);
  for (const std::optional<std::uint32_t>& language : match.languageOf) {
    if (language) inTree[*language] = true;
  }
  return inTree;
}

// Internal nodes stay true, which pruneTree ignores. Only the presence of a match is looked at,
// not its index, so the mask is still right after the matrix has been pruned.
std::vector<bool> leavesInMatrix(const LeafMatch& match, const Tree& tree) {
  std::vector<bool> keep(tree.size(), true);
  for (std::size_t k = 0; k < tree.size(); ++k) {
    if (tree.isLeaf(k) && !match.languageOf[k] && !tree.label(k).empty() && !match.isAmbiguous(k)) {
      keep[k] = false;
    }
  }
  return keep;
}

void leaveOutLanguages(const std::string& matrixFile, Matrix& matrix,
                       const std::vector<bool>& keep, Diagnostics& diagnostics,
                       const std::string& lacking) {
  // The names are gathered before pruning, while `keep` still fits the rows.
  NameList dropped;
  for (std::size_t i = 0; i < matrix.languages.size(); ++i) {
    if (!keep[i]) dropped.add(matrix.languages[i].name);
  }
  if (dropped.count() == 0) return;
  diagnostics.fileWarning(matrixFile, "--prune leaves out " +
                                          plural(dropped.count(), "language", "languages") +
                                          " that " + lacking + " lacks: " + dropped.text());
  pruneMatrix(matrix, keep);
}

void leaveOutLeaves(const std::string& treeFile, Tree& tree, const std::vector<bool>& keep,
                    Diagnostics& diagnostics) {
  NameList dropped;
  for (std::size_t k = 0; k < tree.size(); ++k) {
    if (tree.isLeaf(k) && !keep[k]) dropped.add(tree.label(k));
  }
  if (dropped.count() == 0) return;
  diagnostics.fileWarning(treeFile, "--prune leaves out " +
                                        plural(dropped.count(), "leaf", "leaves") +
                                        " that the matrix lacks: " + dropped.text());
  pruneTree(tree, keep);
}

std::size_t singleChildNodes(const Tree& tree) {
  std::size_t singles = 0;
  for (std::size_t k = 0; k < tree.size(); ++k) {
    // One child: the subtree of the first is the whole rest of k's.
    if (!tree.isLeaf(k) && tree.subtreeEnd(k + 1) == tree.subtreeEnd(k)) ++singles;
  }
  return singles;
}

std::size_t foldSingleChildNodes(Tree& tree) {
  const std::size_t singles = singleChildNodes(tree);
  // An all-true mask drops no leaf, so folding is all that pruneTree does here; a tree without
  // such nodes is not rebuilt.
  if (singles > 0) pruneTree(tree, std::vector<bool>(tree.size(), true));
  return singles;
}

}  // namespace treeagree::readers
