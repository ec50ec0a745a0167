// The sections of the input stream after the language list: three ignored
// records, the lower-triangular distance matrix and one more ignored record.
#ifndef TREEAGREE_INPUT_DISTANCE_MATRIX_H_
#define TREEAGREE_INPUT_DISTANCE_MATRIX_H_

#include <cstdint>

#include "records/table_limits.h"

namespace treeagree {

class RecordReader;

// Entry (i, j), 1 <= j < i <= NLANG, is the distance between languages i and
// j. Index 0 is unused.
struct DistanceMatrix {
  float entry[kMaxLanguages + 1][kMaxLanguages + 1];
};

// Reads the three ignored records, the NLANG - 1 matrix rows and the ignored
// record after them into `matrix` (which must be zero).
void readDistanceMatrix(RecordReader& reader, int32_t NLANG, DistanceMatrix& matrix);

}  // namespace treeagree

#endif  // TREEAGREE_INPUT_DISTANCE_MATRIX_H_
