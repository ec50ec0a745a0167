// PHYLIP distance files: the number of languages on the first line, then a
// row per language, square or lower-triangular, with or without the
// diagonal, its name in the strict 10 columns or relaxed (the first word),
// its values running on over further lines as PHYLIP wraps them.
#ifndef TREEAGREE_LIB_READERS_PHYLIP_MATRIX_H_
#define TREEAGREE_LIB_READERS_PHYLIP_MATRIX_H_

#include <string_view>

#include "readers/matrix.h"
#include "readers/matrix_fields.h"

namespace treeagree::readers {

// Every name layout and shape is tried; the first that reads the whole file
// is taken, else the most telling refusal is thrown.
Matrix readPhylip(std::string_view text, const matrix_fields::Limit& limit);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_PHYLIP_MATRIX_H_
