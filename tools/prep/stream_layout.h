// The layout of treeagree's input stream as the stream writer counts it:
// the fixed tables and columns the written stream has to fit, in bytes and
// lines of the stream.
#ifndef TREEAGREE_TOOLS_PREP_STREAM_LAYOUT_H_
#define TREEAGREE_TOOLS_PREP_STREAM_LAYOUT_H_

#include <cstddef>

#include "records/table_limits.h"

namespace treeagree::prep {

// Taken from treeagree's own tables, so the two cannot drift apart.
inline constexpr std::size_t kMaxLanguages = treeagree::kMaxLanguages;
inline constexpr std::size_t kNameBytes = treeagree::kNameLength;  // list columns 9-18
inline constexpr int kFieldWidth = treeagree::kMatrixFieldWidth;     // one matrix value
inline constexpr std::size_t kMaxInternalNodes = treeagree::kMaxNodes;
inline constexpr std::size_t kMaxDepth = treeagree::kMaxAncestors;
inline constexpr std::size_t kTreeLineLength = treeagree::kTreeRecordLength;
// The tree table takes whole lines of 1024, so 195 lines fit and a 196th
// does not.
inline constexpr std::size_t kMaxTreeLines = treeagree::kTreeTextLength / kTreeLineLength;
inline constexpr std::size_t kMaxTreeLength = kMaxTreeLines * kTreeLineLength;

}  // namespace treeagree::prep

#endif  // TREEAGREE_TOOLS_PREP_STREAM_LAYOUT_H_
