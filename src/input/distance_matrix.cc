#include "input/distance_matrix.h"

#include "records/record_reader.h"

namespace treeagree {
namespace {

// An ignored record still holds an integer field in columns 2 to 5 (column
// 1 skipped), read like the number of a list record.
void readIgnoredRecord(RecordReader& reader) {
  reader.nextRecord();
  reader.skipColumns(1);
  reader.readInteger(4);
}

}  // namespace

void readDistanceMatrix(RecordReader& reader, int32_t NLANG, DistanceMatrix& matrix) {
  for (int record = 0; record < 3; ++record) readIgnoredRecord(reader);
  for (int32_t i = 2; i <= NLANG; ++i) {
    reader.nextRecord();
    reader.skipColumns(7);
    for (int32_t k = 1; k <= i - 1; ++k) matrix.entry[i][k] = reader.readReal(kMatrixFieldWidth, kMatrixFieldDecimals);
  }
  readIgnoredRecord(reader);
}

}  // namespace treeagree
