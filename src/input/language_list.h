// The first section of the input stream: the numbered language list.
#ifndef TREEAGREE_INPUT_LANGUAGE_LIST_H_
#define TREEAGREE_INPUT_LANGUAGE_LIST_H_

#include <cstdint>

#include "records/table_limits.h"

namespace treeagree {

class RecordReader;

// Slot L (1 to 100) holds the L-th listed name in its first 10 characters,
// blank-filled. Index 0 is unused: all indices are 1-based.
struct LanguageTable {
  char slot[kMaxLanguages + 1][kSlotLength];
  int32_t NLANG;
};

// Sets every character of every slot to a blank and NLANG to 0.
void clearLanguageTable(LanguageTable& table);

// Reads the language list into `table` (which must be cleared) and returns
// NLANG.
int32_t readLanguageList(RecordReader& reader, LanguageTable& table);

}  // namespace treeagree

#endif  // TREEAGREE_INPUT_LANGUAGE_LIST_H_
