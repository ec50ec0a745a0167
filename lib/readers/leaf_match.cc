/*
 * Pairs the named leaves of a tree with the rows of a matrix and reports what does not pair.
 * Matching tries the exact name first and then a looser form, and records a leaf with several
 * loose candidates as ambiguous instead of choosing one. The strict entry point turns that result
 * into diagnostics: first for the leaves, then a note on likely causes, and last for languages
 * without a leaf, if nothing has failed so far. Node and language indexes tie these steps
 * together, so the same matrix and tree must be passed throughout.
 */
#include "readers/leaf_match.h"

#include <algorithm>
#include <unordered_map>
#include <string>

#include "readers/encoding.h"

namespace treeagree::readers {

// A node outside the vector counts as not ambiguous, so a match that was never filled in can be
// asked too.
bool LeafMatch::isAmbiguous(std::size_t node) const {
  return node < ambiguousNode.size() && ambiguousNode[node];
}

namespace {

// A name with underscores as blanks, ASCII letters in lower case and runs
// of blanks as one, none at either end.
std::string folded(const std::string& name) {
  std::string out;
  for (char c : name) {
    if (c == '_' || c == ' ' || c == '\t') {
      // A blank is added only after some other character, which drops leading blanks and shortens
      // runs; the last one is removed after the loop. "_Mam__de " becomes "mam de".
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      // Only A to Z change. The bytes of accented UTF-8 letters stay as they are, so two names
      // that differ in the case of such a letter remain different.
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

// Leaves are matched independently of each other, so two of them may get the same language;
// refuseUnmatchedLeaves() checks for that. Inner nodes, unnamed leaves and leaves without a match
// keep an empty entry.
LeafMatch matchLeaves(const Matrix& matrix, const Tree& tree) {
  const bool ignoreCase = matrix.nameMatching == NameMatching::kIgnoreCase;
  // Under exact matching only underscores and blanks are taken as equal, one for one: "A__b" does
  // not match "A b", as it does when case is ignored.
  auto loosely = [ignoreCase](std::string s) {
    if (ignoreCase) return folded(s);
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
  };
  // Hashed, so that a tree of many leaves is matched in time that grows
  // with its size and the matrix's, not with their product.
  std::unordered_map<std::string, std::size_t> exact;
  std::unordered_map<std::string, std::vector<std::size_t>> loose;
  for (std::size_t i = 0; i < matrix.languages.size(); ++i) {
    // emplace keeps the first entry, so of two rows with the same name the earlier one is found.
    exact.emplace(matrix.languages[i].name, i);
    loose[loosely(matrix.languages[i].name)].push_back(i);
  }
  LeafMatch match;
  match.languageOf.assign(tree.size(), std::nullopt);
  match.ambiguousNode.assign(tree.size(), false);
  for (std::size_t k = 0; k < tree.size(); ++k) {
    const std::string label(tree.label(k));
    if (!tree.isLeaf(k) || label.empty()) continue;
    // The exact name comes first, so with rows "A_b" and "A b" the leaf "A_b" takes its own row,
    // although both rows share one loose form.
    if (auto hit = exact.find(label); hit != exact.end()) {
      match.languageOf[k] = static_cast<std::uint32_t>(hit->second);
    } else if (auto near = loose.find(loosely(label)); near != loose.end()) {
      if (near->second.size() == 1) {
        match.languageOf[k] = static_cast<std::uint32_t>(near->second[0]);
      } else {
        // The first two candidates in matrix order are enough for a message, even when there are
        // more. The leaf gets no language.
        match.ambiguous.push_back({k, near->second[0], near->second[1]});
        match.ambiguousNode[k] = true;
      }
    }
  }
  return match;
}

// Explains leaves that found no row: names that would match with case and blanks ignored, and a
// file that is not UTF-8. The result is empty when no named leaf is unmatched, whatever the
// encoding. `match` must come from this tree, as its entries are read by node without a bounds
// check.
std::string unmatchedNamesNote(const Matrix& matrix, const SourceText& matrixSource,
                               const Tree& tree, const SourceText& treeSource,
                               const LeafMatch& match, const std::string& option) {
  std::unordered_map<std::string, std::size_t> byFolded;
  for (std::size_t i = 0; i < matrix.languages.size(); ++i) {
    byFolded.emplace(folded(matrix.languages[i].name), i);
  }
  std::size_t unmatched = 0, foldable = 0;
  std::string example;
  for (std::size_t k = 0; k < tree.size(); ++k) {
    // Ambiguous leaves are left out of the count, since they have candidates and their trouble is
    // not a missing row.
    if (!tree.isLeaf(k) || tree.label(k).empty() || match.languageOf[k] || match.isAmbiguous(k)) {
      continue;
    }
    ++unmatched;
    if (auto hit = byFolded.find(folded(std::string(tree.label(k)))); hit != byFolded.end()) {
      // Counts every such leaf but keeps only the first as the example.
      if (foldable++ == 0) {
        example = "the leaf " + quoted(tree.label(k)) + " and the language " +
                  quoted(matrix.languages[hit->second].name);
      }
    }
  }
  if (unmatched == 0) return "";
  std::string note;
  // The option is suggested only where it is not already in force.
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
    // Only the tree file is named here: the caller attaches the note to the matrix file, so a
    // remark without a name refers to that one.
    note += (source == &treeSource ? "in the tree file " + source->name() + ", " : "") +
            notUtf8Note(text, "line " + std::to_string(p.line) + ", column " +
                                  std::to_string(p.column));
  }
  return note;
}

// Gives each leaf its language and reports an error for each one that has none, is ambiguous, is
// unnamed or repeats a language. The result is complete only if no error was reported, so the
// caller has to look at the diagnostics before using it.
NodeLanguages refuseUnmatchedLeaves(const SourceText& matrixSource, const Matrix& matrix,
                                    const SourceText& treeSource, const Tree& tree,
                                    Diagnostics& diagnostics) {
  const LeafMatch match = matchLeaves(matrix, tree);
  for (const LeafMatch::Ambiguity& a : match.ambiguous) {
    diagnostics.error(treeSource, tree.offset(a.node),
                      "the leaf " + quoted(tree.label(a.node)) + " could be " +
                          quoted(matrix.languages[a.first].name) + " or " +
                          quoted(matrix.languages[a.second].name) +
                          ", which differ only in underscores and blanks");
  }
  NodeLanguages languageOf(tree.size());
  // The reverse of languageOf: the leaf that holds each language, or kNone. It serves to find
  // repeated languages here and missing ones at the end.
  std::vector<std::uint32_t> leafOf(matrix.languages.size(), Tree::kNone);
  for (std::size_t k = 0; k < tree.size(); ++k) {
    if (!tree.isLeaf(k)) continue;
    if (tree.label(k).empty()) {
      diagnostics.error(treeSource, tree.offset(k), "a leaf without a name");
      continue;
    }
    if (!match.languageOf[k]) {
      // An ambiguous leaf has had its error in the loop above, and a second one would call its row
      // missing.
      if (!match.isAmbiguous(k)) {
        diagnostics.error(treeSource, tree.offset(k),
                          "the leaf " + quoted(tree.label(k)) +
                              " has no row in the matrix; --prune leaves such leaves out");
      }
      continue;
    }
    const std::size_t language = *match.languageOf[k];
    // The first leaf keeps the language. Each later one is reported with the position of the first
    // and stays without a language, so no language is given to two leaves.
    if (const std::uint32_t first = leafOf[language]; first != Tree::kNone) {
      const SourceText::Position at = treeSource.position(tree.offset(first));
      diagnostics.error(treeSource, tree.offset(k),
                        "the language " + quoted(matrix.languages[language].name) +
                            " is in the tree twice (first at line " + std::to_string(at.line) +
                            ", column " + std::to_string(at.column) + ")");
      continue;
    }
    leafOf[language] = static_cast<std::uint32_t>(k);
    languageOf[k] = static_cast<std::uint32_t>(language);
  }
  // A warning beside the errors: it suggests why names failed to match but does not itself stop
  // the run.
  if (const std::string note = unmatchedNamesNote(matrix, matrixSource, tree, treeSource, match,
                                                  "--match-names ignore-case");
      !note.empty()) {
    diagnostics.fileWarning(matrixSource.name(), note);
  }
  // A misspelt leaf also leaves its language without one. Stopping here avoids a second error for
  // the same slip, so missing languages are reported only when every leaf has found its row.
  // Errors already in `diagnostics` before this call stop it too.
  if (diagnostics.hasErrors()) return languageOf;
  for (std::size_t i = 0; i < matrix.languages.size(); ++i) {
    if (leafOf[i] == Tree::kNone) {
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
