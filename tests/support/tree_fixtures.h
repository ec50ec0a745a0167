// Tree texts and language tables built in memory, for the tree tests and
// the pair-series benchmark. Header-only: nothing here is part of the tool.
#ifndef TREEAGREE_TESTS_SUPPORT_TREE_FIXTURES_H_
#define TREEAGREE_TESTS_SUPPORT_TREE_FIXTURES_H_

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "input/language_list.h"
#include "tree/tree.h"

namespace treeagree::fixtures {

// `text` from position 1, filled with blanks to whole 1024-character
// records as collectTreeText stores them.
inline std::unique_ptr<TreeText> treeInRecords(std::string_view text) {
  auto tree = std::make_unique<TreeText>();
  std::memset(tree->text, 0, sizeof tree->text);
  const std::size_t records =
      text.empty() ? 1 : (text.size() + kTreeRecordLength - 1) / kTreeRecordLength;
  tree->LAST = static_cast<int32_t>(records * kTreeRecordLength);
  std::memset(tree->text + 1, ' ', static_cast<std::size_t>(tree->LAST));
  std::memcpy(tree->text + 1, text.data(), text.size());
  return tree;
}

// `text` from position 1 with LAST on its last character, for scans that
// run into the end of the text. Positions after LAST hold 'X', so a read
// past LAST shows.
inline std::unique_ptr<TreeText> treeEndingAt(std::string_view text) {
  auto tree = std::make_unique<TreeText>();
  std::memset(tree->text, 'X', sizeof tree->text);
  tree->LAST = static_cast<int32_t>(text.size());
  std::memcpy(tree->text + 1, text.data(), text.size());
  return tree;
}

// A language table holding `names` (each cut to 10 characters) in order.
inline std::unique_ptr<LanguageTable> languagesOf(const std::vector<std::string>& names) {
  auto table = std::make_unique<LanguageTable>();
  std::memset(table->slot, ' ', sizeof table->slot);
  table->NLANG = static_cast<int32_t>(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::memcpy(table->slot[i + 1], names[i].data(),
                names[i].size() < kNameLength ? names[i].size() : kNameLength);
  }
  return table;
}

// L001, L002, ...: names no one of which is a prefix of another.
inline std::string languageName(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "L%03d", i);
  return name;
}

inline std::vector<std::string> numberedNames(int count) {
  std::vector<std::string> names;
  for (int i = 1; i <= count; ++i) names.push_back(languageName(i));
  return names;
}

// The deepest tree over languages first..last: every internal node holds
// one leaf and one internal child, the innermost holding two leaves.
inline std::string caterpillarTree(int first, int last, const std::string& length) {
  std::string text;
  for (int i = first; i < last; ++i)
    text.append("(").append(languageName(i)).append(":").append(length).append(",");
  text.append(languageName(last)).append(":").append(length);
  for (int i = first; i < last; ++i) {
    text.append(")");
    if (i < last - 1) text.append(":").append(length);  // the root has none
  }
  return text.append(";");
}

// A balanced tree over languages first..last, halves split evenly; the
// root has a length too.
inline void appendBalanced(std::string& text, int first, int last, const std::string& length) {
  if (first == last) {
    text.append(languageName(first)).append(":").append(length);
    return;
  }
  const int middle = (first + last) / 2;
  text.append("(");
  appendBalanced(text, first, middle, length);
  text.append(",");
  appendBalanced(text, middle + 1, last, length);
  text.append("):").append(length);
}

inline std::string balancedTree(int first, int last, const std::string& length) {
  std::string text;
  appendBalanced(text, first, last, length);
  return text.append(";");
}

}  // namespace treeagree::fixtures

#endif  // TREEAGREE_TESTS_SUPPORT_TREE_FIXTURES_H_
