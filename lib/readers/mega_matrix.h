// MEGA's distance format, as MEGA exports a distance matrix: "#mega", then
// commands "!Title ...;", "!Format DataType=Distance DataFormat=LowerLeft
// NTaxa=n;" (or UpperRight) and "!Description ...;", the names each after a
// '#' ("#Irish", or "[1] #Irish"), then the n(n - 1)/2 distances in rows,
// the lower-left (or upper-right) triangle without the diagonal. Text in
// square brackets is a comment (MEGA's row and column numbers); '?' is a
// missing distance. Names stay as written (an underscore for a blank,
// which leaf matching takes alike).
#ifndef TREEAGREE_LIB_READERS_MEGA_MATRIX_H_
#define TREEAGREE_LIB_READERS_MEGA_MATRIX_H_

#include <string_view>

#include "readers/matrix.h"
#include "readers/matrix_fields.h"

namespace treeagree::readers {

// Whether the text begins with "#mega" (any case), after blanks.
bool startsMega(std::string_view text);

Matrix readMegaDistances(std::string_view text, const matrix_fields::Limit& limit);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_MEGA_MATRIX_H_
