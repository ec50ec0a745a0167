#include "input/language_list.h"

#include <cstring>

#include "records/record_reader.h"

namespace treeagree {
namespace {

// The list-record layout up to its number: column 1 skipped, the integer in
// columns 2 to 5.
int32_t readListNumber(RecordReader& reader) {
  reader.nextRecord();
  reader.skipColumns(1);
  return reader.readInteger(4);
}

}  // namespace

void clearLanguageTable(LanguageTable& table) {
  std::memset(table.slot, ' ', sizeof table.slot);
  table.NLANG = 0;
}

int32_t readLanguageList(RecordReader& reader, LanguageTable& table) {
  for (int32_t i = 1; i <= kMaxLanguages; ++i) {
    // The number only tells whether the list goes on; names are numbered by
    // their place in the list.
    int32_t number = readListNumber(reader);
    if (number == 0) return i - 1;
    reader.skipColumns(3);
    for (int k = 0; k < kNameLength; ++k) table.slot[i][k] = reader.readChar();
  }
  // After the 100th name no terminating record is read.
  return kMaxLanguages;
}

}  // namespace treeagree
