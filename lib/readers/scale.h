// --scale-matrix and --scale-tree: every distance or branch length times a
// power of ten, exactly (the decimal point moves, no digit changes).
#ifndef TREEAGREE_LIB_READERS_SCALE_H_
#define TREEAGREE_LIB_READERS_SCALE_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "readers/matrix.h"
#include "readers/newick.h"

namespace treeagree::readers {

// A power of ten written as "1", "10", "100", "0.1", "0.01" ..., as the
// exponent (2 for "100", -1 for "0.1"); nothing for any other text.
std::optional<int64_t> parsePowerOfTen(std::string_view text);

// Every value times 10^power; the text of each becomes the shifted value's
// plain form.
void scaleMatrix(Matrix& matrix, int64_t power);
void scaleTree(Tree& tree, int64_t power);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_SCALE_H_
