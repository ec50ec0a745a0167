// The checks every tool makes of a matrix before it takes its distances as
// treeagree holds them: each language once, a distance for every pair, each
// in single precision; and the one distance of a pair when the file gives
// two.
#ifndef TREEAGREE_LIB_READERS_MATRIX_CHECKS_H_
#define TREEAGREE_LIB_READERS_MATRIX_CHECKS_H_

#include <cstddef>
#include <functional>
#include <vector>

#include "readers/matrix.h"
#include "readers/source.h"

namespace treeagree::readers {

// An error for each language whose name an earlier one has; true for those
// languages. The languages marked in `passedOver` (whose names the caller
// has already refused) take no part.
std::vector<bool> refuseRepeatedLanguages(const SourceText& source, const Matrix& matrix,
                                          Diagnostics& diagnostics,
                                          const std::vector<bool>& passedOver = {});

// An error for each pair for which the file gives no distance (the first
// few, then their count); false when there is one. Takes time in the cells
// the file fills, not in the n x n its names imply.
bool refuseMissingPairs(const SourceText& source, const Matrix& matrix, Diagnostics& diagnostics);

// The distance of each pair i > j as treeagree takes it (matrixDistance: the
// cell below the diagonal, else its mirror), with its value in single
// precision. `take` answers whether the tool's own form of the value stays
// in single precision too. A value beyond it is an error; a pair without a
// distance is passed over (refuseMissingPairs tells it); pairs whose two
// cells differ are one warning, that the lower triangle is used. The entry
// is made for the call and ends with it.
using PairDistance =
    std::function<bool(std::size_t i, std::size_t j, const MatrixEntry& entry, float value)>;
void forEachPairDistance(const SourceText& source, const Matrix& matrix, Diagnostics& diagnostics,
                         const PairDistance& take);
// The same checks, for a tool that takes only the value in single
// precision: no entry is made but for a message.
void forEachPairValue(const SourceText& source, const Matrix& matrix, Diagnostics& diagnostics,
                      const std::function<void(std::size_t i, std::size_t j, float value)>& take);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_MATRIX_CHECKS_H_
