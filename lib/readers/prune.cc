#include "readers/prune.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "readers/decimal.h"

namespace treeagree::readers {

void pruneMatrix(Matrix& matrix, const std::vector<bool>& keep) { matrix.keepOnly(keep); }

std::vector<std::size_t> pruneTree(Tree& tree, const std::vector<bool>& keep) {
  const std::size_t n = tree.nodes.size();
  std::vector<std::size_t> dropped;
  std::vector<std::size_t> keptChildren(n, 0);
  std::vector<bool> kept(n, false);
  // Children come after their parent, so one backward pass settles them.
  for (std::size_t k = n; k-- > 0;) {
    const TreeNode& node = tree.nodes[k];
    if (node.isLeaf()) {
      kept[k] = keep[k];
      if (!kept[k]) dropped.push_back(k);
    } else {
      for (std::size_t child : node.children) keptChildren[k] += kept[child] ? 1 : 0;
      kept[k] = keptChildren[k] > 0;
    }
  }
  std::reverse(dropped.begin(), dropped.end());

  auto add = [](const std::optional<BranchLength>& above,
                const std::optional<BranchLength>& own) -> std::optional<BranchLength> {
    if (!above) return own;
    if (!own) return above;
    Decimal sum = addDecimals(above->value, own->value);
    return BranchLength{decimalText(sum), sum, own->offset};
  };

  Tree out;
  struct Visit {
    std::size_t node;
    std::optional<std::size_t> parent;  // in `out`
    std::optional<BranchLength> above;  // lengths of folded nodes above it
  };
  std::vector<Visit> stack;
  if (n > 0 && kept[0]) stack.push_back({0, std::nullopt, std::nullopt});
  while (!stack.empty()) {
    Visit visit = std::move(stack.back());
    stack.pop_back();
    const TreeNode& node = tree.nodes[visit.node];
    if (!node.isLeaf() && keptChildren[visit.node] == 1) {
      for (std::size_t child : node.children) {
        if (kept[child]) stack.push_back({child, visit.parent, add(visit.above, node.length)});
      }
      continue;
    }
    const std::size_t index = out.nodes.size();
    TreeNode copy;
    copy.label = node.label;
    copy.offset = node.offset;
    copy.depth = visit.parent ? out.nodes[*visit.parent].depth + 1 : 0;
    copy.length = add(visit.above, node.length);
    out.nodes.push_back(std::move(copy));
    if (visit.parent) out.nodes[*visit.parent].children.push_back(index);
    for (std::size_t c = node.children.size(); c-- > 0;) {
      if (kept[node.children[c]]) stack.push_back({node.children[c], index, std::nullopt});
    }
  }
  // A root folded into its one child leaves that child as the root: the
  // length above it runs to no other kept leaf, so it is dropped.
  if (!out.nodes.empty() && keptChildren[0] == 1) out.nodes[0].length.reset();
  tree = std::move(out);
  return dropped;
}

std::vector<bool> languagesInTree(const LeafMatch& match, std::size_t languages) {
  std::vector<bool> inTree(languages, false);
  for (const std::optional<std::size_t>& language : match.languageOf) {
    if (language) inTree[*language] = true;
  }
  return inTree;
}

std::vector<bool> leavesInMatrix(const LeafMatch& match, const Tree& tree) {
  std::vector<bool> keep(tree.nodes.size(), true);
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    const TreeNode& node = tree.nodes[k];
    if (node.isLeaf() && !match.languageOf[k] && !node.label.empty() && !match.isAmbiguous(k)) {
      keep[k] = false;
    }
  }
  return keep;
}

void leaveOutLanguages(const std::string& matrixFile, Matrix& matrix,
                       const std::vector<bool>& keep, Diagnostics& diagnostics,
                       const std::string& lacking) {
  std::string dropped;
  std::size_t count = 0;
  for (std::size_t i = 0; i < matrix.languages.size(); ++i) {
    if (!keep[i]) dropped += (count++ == 0 ? "" : ", ") + quoted(matrix.languages[i].name);
  }
  if (count == 0) return;
  diagnostics.fileWarning(matrixFile, "--prune leaves out " +
                                          plural(count, "language", "languages") +
                                          " that " + lacking + " lacks: " + dropped);
  pruneMatrix(matrix, keep);
}

void leaveOutLeaves(const std::string& treeFile, Tree& tree, const std::vector<bool>& keep,
                    Diagnostics& diagnostics) {
  std::string dropped;
  std::size_t count = 0;
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    if (tree.nodes[k].isLeaf() && !keep[k]) {
      dropped += (count++ == 0 ? "" : ", ") + quoted(tree.nodes[k].label);
    }
  }
  if (count == 0) return;
  diagnostics.fileWarning(treeFile, "--prune leaves out " + plural(count, "leaf", "leaves") +
                                        " that the matrix lacks: " + dropped);
  pruneTree(tree, keep);
}

std::size_t singleChildNodes(const Tree& tree) {
  return static_cast<std::size_t>(std::count_if(tree.nodes.begin(), tree.nodes.end(),
                                                [](const TreeNode& n) { return n.children.size() == 1; }));
}

std::size_t foldSingleChildNodes(Tree& tree) {
  const std::size_t singles = singleChildNodes(tree);
  if (singles > 0) pruneTree(tree, std::vector<bool>(tree.nodes.size(), true));
  return singles;
}

}  // namespace treeagree::readers
