// The report: heading, values, empty lines around them.
#ifndef TREEAGREE_REPORT_REPORT_H_
#define TREEAGREE_REPORT_REPORT_H_

#include "records/record_writer.h"
#include "agreement/agreement.h"

namespace treeagree {

// Records 1 to 3: an empty record, the heading, an empty record.
void writeReportHeader(RecordWriter& writer);

// Records 4 and 5: the value line and an empty record.
void writeReport(RecordWriter& writer, const AgreementResult& result);

}  // namespace treeagree

#endif  // TREEAGREE_REPORT_REPORT_H_
