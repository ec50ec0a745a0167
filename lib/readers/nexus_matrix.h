// The DISTANCES block of a NEXUS file: FORMAT TRIANGLE=LOWER|UPPER|BOTH,
// DIAGONAL or NODIAGONAL, LABELS or NOLABELS, MISSING=c; the names from the
// rows' labels, the block's own TAXLABELS or the TAXA block.
#ifndef TREEAGREE_LIB_READERS_NEXUS_MATRIX_H_
#define TREEAGREE_LIB_READERS_NEXUS_MATRIX_H_

#include <string_view>

#include "readers/matrix.h"
#include "readers/matrix_fields.h"

namespace treeagree::readers {

Matrix readNexusDistances(std::string_view text, const matrix_fields::Limit& limit);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_NEXUS_MATRIX_H_
