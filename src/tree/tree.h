// The tree: its collected text, the index the parser builds from it, the
// leaf-name lookup and branch-length reader the parser uses.
#ifndef TREEAGREE_TREE_TREE_H_
#define TREEAGREE_TREE_TREE_H_

#include <cstdint>
#include <optional>

#include "input/language_list.h"
#include "records/table_limits.h"

namespace treeagree {

class RecordReader;

// Positions 1 to LAST hold the tree records, 1024 characters each.
// Position 0 is unused.
struct TreeText {
  char text[kTreeTextLength + 1];
  int32_t LAST;
};

// Per language L (1 to 100): NANC(L) ancestors ANC(L, 1..NANC(L)), root
// first, and the length LEAFLEN(L) of its own branch; per internal node N
// (1 to 100): NODELEN(N), the length of the branch above it. All zero for a
// language without a leaf. Index 0 is unused.
struct TreeIndex {
  int32_t NANC[kMaxLanguages + 1];
  int32_t ANC[kMaxLanguages + 1][kMaxAncestors + 1];
  float LEAFLEN[kMaxLanguages + 1];
  float NODELEN[kMaxNodes + 1];
  int32_t NNODE;  // internal nodes opened by the parse
};

// Reads tree records into `tree` until one holds ';'; returns LAST. A 196th
// record has no room and ends the run (kTreeTextFull).
int32_t collectTreeText(RecordReader& reader, TreeText& tree);

// Scans the tree text once and fills `index` (every field is reset first).
// Stops at the ';' or at LAST; a 101st internal node ends the run
// (kTooManyNodes).
void parseTree(const TreeText& tree, const LanguageTable& languages, TreeIndex& index);

// Resolves the leaf name that starts at POS to the first language whose slot
// begins with it; NLANG + 1 when none does. Leaves POS on the ':' that ends
// the name, or on LAST when no ':' comes before it (then nothing matches).
int32_t findLanguage(const TreeText& tree, const LanguageTable& languages, int32_t& POS);

// Decodes the unsigned decimal at POS digit by digit; leaves POS on its last
// character (on the one before the start when the number is empty). A value
// beyond the single-precision range is the overflow fault.
float readBranchLength(const TreeText& tree, int32_t& POS);

// 0.1 to the power m (m >= 1) by square-and-multiply in single precision.
float tenthPower(int32_t m);

// The unsigned decimal that starts at text[from], read digit by digit into
// single precision as readBranchLength reads a length: digits, then at most
// one point and the digits after it, up to text[last] at most. Leaves `end`
// on its last character (from - 1 when it is empty, last when the text ends
// inside it). Nothing when the value leaves the single-precision range.
std::optional<float> readDecimalDigits(const char* text, int32_t from, int32_t last,
                                       int32_t& end);

}  // namespace treeagree

#endif  // TREEAGREE_TREE_TREE_H_
