// The run: its state and the phases in their fixed order.
#ifndef TREEAGREE_DRIVER_RUN_H_
#define TREEAGREE_DRIVER_RUN_H_

#include "input/distance_matrix.h"
#include "input/language_list.h"
#include "records/record_reader.h"
#include "records/record_writer.h"
#include "agreement/agreement.h"
#include "tree/pair_series.h"
#include "tree/tree.h"

namespace treeagree {

// Every table of the run. Must start zero-filled (static storage, or
// value-initialised); the run blanks the language table itself.
struct RunState {
  LanguageTable languages;
  DistanceMatrix matrix;
  TreeText tree;
  TreeIndex index;
  PairSeries pairs;
  AgreementResult result;
};

// The phases that read the input, in their order: the language list, the
// distance matrix, the tree text and its parse, the path distances into
// state.pairs. A failure ends the run as each phase ends it.
void readRunInput(RecordReader& reader, RunState& state);

// Runs every phase once, in order, on currentPlatform(), and ends the
// process there: status 0 after the stop text, 1 after a failure report.
[[noreturn]] void runTreeAgree(RunState& state);

// The stop sequence: closes the open line, writes the stop text, ends the
// process with status 0.
[[noreturn]] void stopRun(RecordWriter& writer);

}  // namespace treeagree

#endif  // TREEAGREE_DRIVER_RUN_H_
