// The fixed tables and columns of treeagree's input stream that the written
// stream has to fit.
#ifndef TREEAGREE_TOOLS_PREP_TABLE_LIMITS_H_
#define TREEAGREE_TOOLS_PREP_TABLE_LIMITS_H_

#include <cstddef>

namespace treeagree::prep {

inline constexpr std::size_t kMaxLanguages = 100;
inline constexpr std::size_t kNameBytes = 10;  // list columns 9-18
inline constexpr int kFieldWidth = 7;          // one matrix value
inline constexpr std::size_t kMaxInternalNodes = 100;
inline constexpr std::size_t kMaxDepth = 100;
inline constexpr std::size_t kTreeLineLength = 1024;
// The tree table holds 200000 characters and takes whole lines of 1024, so
// 195 lines fit and a 196th does not.
inline constexpr std::size_t kMaxTreeLines = 195;
inline constexpr std::size_t kMaxTreeLength = kMaxTreeLines * kTreeLineLength;

}  // namespace treeagree::prep

#endif  // TREEAGREE_TOOLS_PREP_TABLE_LIMITS_H_
