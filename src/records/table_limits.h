// The sizes of the tool's fixed tables and records. The readers, the tables
// built from them, the failure messages that state the limits and
// treeagree-prep, which writes streams that must fit, all take them from
// here, so that none of them can drift from the others.
#ifndef TREEAGREE_RECORDS_TABLE_LIMITS_H_
#define TREEAGREE_RECORDS_TABLE_LIMITS_H_

#include <cstddef>

namespace treeagree {

// Language list: at most 100 languages, each name in a slot of 100
// characters of which the list record fills the first 10.
inline constexpr int kMaxLanguages = 100;
inline constexpr int kSlotLength = 100;
inline constexpr int kNameLength = 10;

// A matrix value: a real field of 7 columns with 2 implied decimals (a
// point in the field overrides them).
inline constexpr int kMatrixFieldWidth = 7;
inline constexpr int kMatrixFieldDecimals = 2;

// One entry per language pair: 100 languages give 4950 pairs.
inline constexpr int kMaxPairs = 10000;

// Tree text: records of 1024 characters collected into 200000 positions,
// so 195 whole records fit and a 196th does not.
inline constexpr int kTreeRecordLength = 1024;
inline constexpr int kTreeTextLength = 200000;

// Internal nodes of the tree, and so the ancestors of a leaf.
inline constexpr int kMaxNodes = 100;
inline constexpr int kMaxAncestors = 100;

// The longest terminal line the reader takes, its line end included.
inline constexpr std::size_t kTerminalLineLimit = 132;

static_assert(kMaxLanguages * (kMaxLanguages - 1) / 2 <= kMaxPairs);

}  // namespace treeagree

#endif  // TREEAGREE_RECORDS_TABLE_LIMITS_H_
