/*
 * Takes one run from input to process end over the caller's tables. The list comes first because
 * NLANG sets how many matrix rows are read, and the tree is parsed before the pair series that
 * uses its index. Control never returns to the caller.
 */
#include "driver/run.h"

#include "platform/platform.h"
#include "records/record_reader.h"
#include "report/report.h"

namespace treeagree {
namespace {

void finishWriterAtExit(void* writer) { static_cast<RecordWriter*>(writer)->finishAtExit(); }

}  // namespace

void stopRun(RecordWriter& writer) {
  writer.endLine();
  writer.writeRaw("Stop - Program terminated.\r\n");
  currentPlatform().endProcess(0);
  __builtin_unreachable();  // endProcess never returns
}

void readRunInput(RecordReader& reader, RunState& state) {
  clearLanguageTable(state.languages);
  state.languages.NLANG = readLanguageList(reader, state.languages);
  readDistanceMatrix(reader, state.languages.NLANG, state.matrix);
  state.tree.LAST = collectTreeText(reader, state.tree);
  parseTree(state.tree, state.languages, state.index);
  buildPairSeries(state.languages.NLANG, state.matrix, state.index, state.pairs);
}

void runTreeAgree(RunState& state) {
  Platform& platform = currentPlatform();
  RecordWriter writer;
  // Set before any input is read, so a failure there still finishes the writer; endProcess runs
  // the hook while this frame, which owns the writer, is alive.
  platform.setExitHook(&finishWriterAtExit, &writer);
  RecordReader reader;

  readRunInput(reader, state);
  writeReportHeader(writer);
  state.result = computeAgreement(state.pairs);
  writeReport(writer, state.result);
  stopRun(writer);
}

}  // namespace treeagree
