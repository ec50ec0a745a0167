// Matrices in delimited files: a header row of names, then a row per
// language, with or without its name first (CSV with ',' ';' or tab, or
// blank-separated fields with quoted names, as R's write.table writes).
#ifndef TREEAGREE_LIB_READERS_CSV_MATRIX_H_
#define TREEAGREE_LIB_READERS_CSV_MATRIX_H_

#include <string_view>

#include "readers/matrix.h"
#include "readers/matrix_fields.h"

namespace treeagree::readers {

// The records are read one at a time, each row's cells made as it is read;
// throws InputError at the first thing that does not fit, in the order a
// reader of the whole file would find it.
Matrix readCsv(std::string_view text, const matrix_fields::Limit& limit);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_CSV_MATRIX_H_
