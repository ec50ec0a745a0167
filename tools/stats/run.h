// A run of treeagree-stats once its options are checked: the trees taken
// in batches, each counted and tested on all threads, the rows written as
// the trees are done, the summary, the --null file and the picture at the
// end, the messages and the exit status.
#ifndef TREEAGREE_TOOLS_STATS_RUN_H_
#define TREEAGREE_TOOLS_STATS_RUN_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "messages.h"
#include "output.h"
#include "picture.h"
#include "progress.h"
#include "run_inputs.h"
#include "settings.h"
#include "stats.h"
#include "tree_count.h"
#include "workers.h"

namespace treeagree::stats {

class Run {
 public:
  Run(const Settings& settings, const StatsIo& io);
  // The exit status.
  int run();

 private:
  using Batch = std::vector<std::unique_ptr<TreeCount>>;

  // The next trees, at most `limit`, cut from the file (each read where it
  // is counted); a tree file that fails is kept in readError_, for after
  // the trees before it.
  Batch takeBatch(std::size_t limit);
  // The observed counts and the permutations of the batch, with
  // `alongside` (if any) run on the calling thread while the observed
  // counts are made; the trees that cannot be counted, from the first of
  // them on, move to the end of the batch: the number that can be counted.
  std::size_t countBatch(Batch& batch, const std::function<void()>& alongside);
  void writeRow(TreeCount& tree);
  // The Mantel correlograms (--correlogram) of the first `count` trees of
  // the batch: side by side, a tree a thread; one tree alone, its
  // permutations on every thread.
  void countCorrelograms(Batch& batch, std::size_t count);
  std::vector<CorrelogramClass> correlogramOf(const TreeCount& tree, bool allThreads);
  // With --languages: each language's counts for the tree (any thread).
  std::vector<LanguageAgreement> languagesOf(const TreeCount& tree) const;
  // The --null lines of permutations `from` to `to` (from 0, `to` excluded).
  void writeNull(const TreeCount& tree, uint64_t from, uint64_t to);
  // The first tree that cannot be counted stops the run.
  int stopAt(const TreeCount& tree);
  // After the last tree: the messages for the run as a whole, the summary,
  // the files.
  int finish();
  void writeOut(const std::string& text);
  // Hands over what is held and flushes; false when standard output failed.
  bool flushOut();

  const Settings& settings_;
  const StatsIo& io_;
  Messages messages_;
  Workers workers_;
  RunInputs inputs_;
  std::string treeName_;  // the tree file's (or the stream's) name in messages
  std::unique_ptr<OutputSink> nullFile_, plotFile_, languagesFile_;
  std::optional<OutputWriter> writer_;
  std::unique_ptr<Progress> progress_;

  // With a cancellation check, the document is handed over whole at the end.
  bool holdOut_ = false;
  std::string heldOut_;
  bool outFailed_ = false;
  int outErrno_ = 0;

  bool begun_ = false;       // the document's beginning is written
  bool streamTaken_ = false;  // the one tree of a stream
  uint64_t treesTaken_ = 0;
  std::optional<readers::FileError> readError_;
  bool warnedOnce_ = false;
  uint64_t treesWithWarnings_ = 0;  // after the first, whose warnings are shown
  bool toldEnumeration_ = false;  // the slower count is told once
  uint64_t treesBandTied_ = 0;     // whose band ties too many; the first is told
  uint64_t treesUndefined_ = 0;     // with GAMMA undefined; the first is told
  std::vector<float> gammas_;       // 4 bytes a tree (NaN undefined), for the picture
  FirstTree first_;
  std::shared_ptr<const TreeMatrix> firstMatrix_;  // the first tree's own, for the picture
};

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_RUN_H_
