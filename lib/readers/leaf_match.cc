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

}  // namespace treeagree::readers
