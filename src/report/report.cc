#include "report/report.h"

namespace treeagree {
namespace {

// Each heading word ends in the last column of its value's field.
constexpr std::string_view kHeading = "           NPR     NER    GAMMA      TAU";
static_assert(kHeading.size() == 40);

}  // namespace

void writeReportHeader(RecordWriter& writer) {
  writer.endRecord();
  writer.putText(kHeading);
  writer.endRecord();
  writer.endRecord();
}

void writeReport(RecordWriter& writer, const AgreementResult& result) {
  writer.putInteger(result.NPR, 14);
  writer.putInteger(result.NER, 8);
  writer.putFixed(result.GAMMA, 9, 4);
  writer.putFixed(result.TAU, 9, 4);
  writer.endRecord();
  writer.endRecord();
}

}  // namespace treeagree
