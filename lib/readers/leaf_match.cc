#include "readers/leaf_match.h"

#include <algorithm>
#include <map>
#include <string>

#include "readers/encoding.h"

namespace treeagree::readers {

bool LeafMatch::isAmbiguous(std::size_t node) const {
  return std::any_of(ambiguous.begin(), ambiguous.end(),
                     [node](const Ambiguity& a) { return a.node == node; });
}

namespace {

// A name with underscores as blanks, ASCII letters in lower case and runs
// of blanks as one, none at either end.
std::string folded(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '_' || c == ' ' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

LeafMatch matchLeaves(const Matrix& matrix, const Tree& tree) {
  const bool ignoreCase = matrix.nameMatching == NameMatching::kIgnoreCase;
  auto loosely = [ignoreCase](std::string s) {
    if (ignoreCase) return folded(s);
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
  };
  std::map<std::string, std::size_t> exact;
  std::map<std::string, std::vector<std::size_t>> loose;
  for (std::size_t i = 0; i < matrix.languages.size(); ++i) {
    exact.emplace(matrix.languages[i].name, i);
    loose[loosely(matrix.languages[i].name)].push_back(i);
  }
  LeafMatch match;
  match.languageOf.assign(tree.nodes.size(), std::nullopt);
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
      }
    }
  }
  return match;
}

std::string unmatchedNamesNote(const Matrix& matrix, const SourceText& matrixSource,
                               const Tree& tree, const SourceText& treeSource,
                               const LeafMatch& match, const std::string& option) {
  std::map<std::string, std::size_t> byFolded;
  for (std::size_t i = 0; i < matrix.languages.size(); ++i) {
    byFolded.emplace(folded(matrix.languages[i].name), i);
  }
  std::size_t unmatched = 0, foldable = 0;
  std::string example;
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    const TreeNode& node = tree.nodes[k];
    if (!node.isLeaf() || node.label.empty() || match.languageOf[k] || match.isAmbiguous(k)) {
      continue;
    }
    ++unmatched;
    if (auto hit = byFolded.find(folded(node.label)); hit != byFolded.end()) {
      if (foldable++ == 0) {
        example = "the leaf " + quoted(node.label) + " and the language " +
                  quoted(matrix.languages[hit->second].name);
      }
    }
  }
  if (unmatched == 0) return "";
  std::string note;
  if (foldable > 0 && matrix.nameMatching == NameMatching::kExact) {
    note = plural(foldable, "leaf", "leaves") + " of the " + plural(unmatched, "leaf", "leaves") +
           " without a row match a language when case and blanks are ignored (" + example +
           "); " + option + " takes such names as the same";
  }
  for (const SourceText* source : {&matrixSource, &treeSource}) {
    const std::string_view text = source->text();
    const std::size_t at = firstNonUtf8(text);
    if (at == std::string_view::npos) continue;
    const SourceText::Position p = source->position(at);
    if (!note.empty()) note += "; ";
    note += (source == &treeSource ? "in the tree file " + source->name() + ", " : "") +
            notUtf8Note(text, "line " + std::to_string(p.line) + ", column " +
                                  std::to_string(p.column));
  }
  return note;
}

}  // namespace treeagree::readers
