// Tree text collection and the one-pass parser that turns it into ancestor
// lists and branch lengths.

#include "tree/tree.h"

#include <cstring>

#include "records/record_reader.h"
#include "records/run_time_error.h"

namespace treeagree {

int32_t collectTreeText(RecordReader& reader, TreeText& tree) {
  int32_t LAST = 0;
  tree.LAST = 0;
  for (;;) {
    // The record is taken before the room is checked, so input that simply
    // ends still reports end of input rather than a full text.
    reader.nextRecord();
    if (LAST + kTreeRecordLength > kTreeTextLength) failRead(codes::kTreeTextFull);
    const int32_t FIRST = LAST + 1;
    LAST += kTreeRecordLength;
    bool ended = false;
    for (int32_t p = FIRST; p <= LAST; ++p) {
      const char c = reader.readChar();
      tree.text[p] = c;
      ended |= c == ';';
    }
    tree.LAST = LAST;
    if (ended) return LAST;
  }
}

void parseTree(const TreeText& tree, const LanguageTable& languages, TreeIndex& index) {
  std::memset(&index, 0, sizeof index);
  const int32_t LAST = tree.LAST;
  const int32_t NLANG = languages.NLANG;
  int32_t STACK[kMaxNodes + 1];
  int32_t POS = 0;
  int32_t DEPTH = 0;
  int32_t NNODE = 0;

  // Every step reads the character at POS + 1; running past LAST ends the
  // parse as a ';' would, so no position after LAST is ever looked at.
  for (;;) {
    if (++POS > LAST) break;
    const char c = tree.text[POS];
    if (c == ';') break;
    if (c == '(') {
      // DEPTH never exceeds NNODE, so this one limit also bounds STACK and
      // the ancestor lists.
      if (NNODE == kMaxNodes) failRead(codes::kTooManyNodes);
      ++NNODE;
      ++DEPTH;
      STACK[DEPTH] = NNODE;
      continue;
    }
    if (c == ',') continue;
    if (c == ')') {
      if (++POS > LAST || tree.text[POS] == ';') break;
      ++POS;  // the ':' before the length, unexamined
      const float length = readBranchLength(tree, POS);
      // A ')' with nothing open closes nothing; its length is dropped.
      if (DEPTH > 0) {
        index.NODELEN[STACK[DEPTH]] = length;
        --DEPTH;
      }
      continue;
    }
    const int32_t L = findLanguage(tree, languages, POS);
    if (L <= NLANG) {
      index.NANC[L] = DEPTH;
      for (int32_t j = 1; j <= DEPTH; ++j) index.ANC[L][j] = STACK[j];
    }
    ++POS;  // past the ':'
    const float length = readBranchLength(tree, POS);
    if (L <= NLANG) index.LEAFLEN[L] = length;
  }
  index.NNODE = NNODE;
}

}  // namespace treeagree
