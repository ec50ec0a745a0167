#include "readers/leaf_match.h"

#include <algorithm>
#include <unordered_map>
#include <string>

namespace treeagree::readers {

bool LeafMatch::isAmbiguous(std::size_t node) const {
  return node < ambiguousNode.size() && ambiguousNode[node];
}

LeafMatch matchLeaves(const Matrix& matrix, const Tree& tree) {
  auto loosely = [](std::string s) {
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
  };
  // Hashed, so that a tree of many leaves is matched in time that grows
  // with its size and the matrix's, not with their product.
  std::unordered_map<std::string, std::size_t> exact;
  std::unordered_map<std::string, std::vector<std::size_t>> loose;
  for (std::size_t i = 0; i < matrix.languages.size(); ++i) {
    exact.emplace(matrix.languages[i].name, i);
    loose[loosely(matrix.languages[i].name)].push_back(i);
  }
  LeafMatch match;
  match.languageOf.assign(tree.nodes.size(), std::nullopt);
  match.ambiguousNode.assign(tree.nodes.size(), false);
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    const TreeNode& node = tree.nodes[k];
    if (!node.isLeaf() || node.label.empty()) continue;
    if (auto hit = exact.find(node.label); hit != exact.end()) {
      match.languageOf[k] = hit->second;
    } else if (auto near = loose.find(loosely(node.label)); near != loose.end()) {
      if (near->second.size() == 1) {
        match.languageOf[k] = near->second[0];
      } else {
        match.ambiguous.push_back({k, near->second[0], near->second[1]});
        match.ambiguousNode[k] = true;
      }
    }
  }
  return match;
}

std::vector<std::optional<std::size_t>> refuseUnmatchedLeaves(const SourceText& matrixSource,
                                                              const Matrix& matrix,
                                                              const SourceText& treeSource,
                                                              const Tree& tree,
                                                              Diagnostics& diagnostics) {
  const LeafMatch match = matchLeaves(matrix, tree);
  for (const LeafMatch::Ambiguity& a : match.ambiguous) {
    diagnostics.error(treeSource, tree.nodes[a.node].offset,
                      "the leaf " + quoted(tree.nodes[a.node].label) + " could be " +
                          quoted(matrix.languages[a.first].name) + " or " +
                          quoted(matrix.languages[a.second].name) +
                          ", which differ only in underscores and blanks");
  }
  std::vector<std::optional<std::size_t>> languageOf(tree.nodes.size());
  std::vector<const TreeNode*> leafOf(matrix.languages.size(), nullptr);
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    const TreeNode& node = tree.nodes[k];
    if (!node.isLeaf()) continue;
    if (node.label.empty()) {
      diagnostics.error(treeSource, node.offset, "a leaf without a name");
      continue;
    }
    if (!match.languageOf[k]) {
      if (!match.isAmbiguous(k)) {
        diagnostics.error(treeSource, node.offset,
                          "the leaf " + quoted(node.label) +
                              " has no row in the matrix; --prune leaves such leaves out");
      }
      continue;
    }
    const std::size_t language = *match.languageOf[k];
    if (const TreeNode* first = leafOf[language]) {
      const SourceText::Position at = treeSource.position(first->offset);
      diagnostics.error(treeSource, node.offset,
                        "the language " + quoted(matrix.languages[language].name) +
                            " is in the tree twice (first at line " + std::to_string(at.line) +
                            ", column " + std::to_string(at.column) + ")");
      continue;
    }
    leafOf[language] = &node;
    languageOf[k] = language;
  }
  if (diagnostics.hasErrors()) return languageOf;
  for (std::size_t i = 0; i < matrix.languages.size(); ++i) {
    if (leafOf[i] == nullptr) {
      diagnostics.error(matrixSource, matrix.languages[i].offset,
                        "the language " + quoted(matrix.languages[i].name) +
                            " is not in the tree (treeagree would take its distance to each "
                            "other language as that language's whole path to the root); --prune "
                            "leaves it out");
    }
  }
  return languageOf;
}

}  // namespace treeagree::readers
