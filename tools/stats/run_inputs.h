// The inputs of a run: the matrix (read, scaled, and with --prune cut to
// the languages the trees taken hold) or treeagree's stream, and the trees
// of the tree file one at a time as the selection takes them.
#ifndef TREEAGREE_TOOLS_STATS_RUN_INPUTS_H_
#define TREEAGREE_TOOLS_STATS_RUN_INPUTS_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>

#include "engine/engine.h"
#include "inputs.h"
#include "messages.h"
#include "readers/matrix.h"
#include "readers/source.h"
#include "readers/tree_file.h"
#include "settings.h"
#include "stats.h"
#include "missing.h"
#include "versus.h"
#include "workers.h"

namespace treeagree::stats {

// With --prune over trees of different leaf sets: the matrix cut to the
// languages one tree holds, as a run on that tree alone cuts it.
struct TreeMatrix {
  readers::Matrix file;
  MatrixData data;
  std::unique_ptr<MatrixSide> side;
  std::vector<double> exact;  // for the methods that read exact values
};

// The languages of `matrix` that `inTree` lacks, quoted, at most 20 named
// and then "and N more"; `count` their number.
std::string lackedLanguages(const readers::Matrix& matrix, const std::vector<bool>& inTree,
                            std::size_t& count);

class RunInputs {
 public:
  RunInputs(const Settings& settings, const StatsIo& io, const Messages& messages,
            Workers& workers)
      : settings_(settings), io_(io), messages_(messages), workers_(workers) {}

  // Reads the matrix or the stream, with the messages on standard error;
  // the status of a run that cannot go on (kExitCancelled when it was
  // stopped while counting trees for a burn-in in percent).
  std::optional<int> load();

  // The next tree the selection takes, cut from the file and not yet read
  // (readers::readTreeText reads it, on any thread); nothing at the end of
  // the file. Throws readers::FileError. The trees the selection leaves out
  // are read here, so that a fault in one stops the run where it stands.
  std::optional<readers::TreeText> nextTree();
  // With --prune, the leaves the matrix lacks leave the tree, with a
  // warning that names them.
  void pruneLeaves(readers::TreeEntry& entry, readers::Diagnostics& d) const;
  // Whether --prune compares each tree with the matrix on the languages that
  // tree holds: trees taken hold different languages (or, read from a pipe,
  // there is more than one tree, whose languages are not known ahead).
  bool perTree() const { return perTree_; }
  // With perTree(): the matrix cut to the languages of `entry`'s tree (its
  // leaves already pruned), with a warning at the tree that says how many
  // and which it leaves out; nothing when the tree holds them all, and
  // nothing with an error in `d` when the cut matrix cannot be compared.
  std::shared_ptr<TreeMatrix> treeMatrix(const readers::TreeEntry& entry,
                                         readers::Diagnostics& d) const;

  bool isStream() const { return stream_.has_value(); }
  // With --versus: the second matrix in the first's pair order, the one
  // "tree" of the run.
  bool isVersus() const { return versus_.has_value(); }
  const VersusSeries& versus() const { return *versus_; }
  // With --control: the third matrix's exact values in the first's pair
  // order, and its side against the first matrix (whose languages the
  // permutations move).
  bool hasControl() const { return control_.has_value(); }
  const std::vector<double>& control() const { return control_->exact; }
  const MethodSide& controlSide() const { return *controlSide_; }
  // For gamma and tau-a: the control's distances, and the control against
  // the first matrix as the engine counts a --versus matrix against it (the
  // control in the place of the tree, so that the permutations move the
  // first matrix's languages).
  const MatrixSide& controlMatrixSide() const { return *controlMatrixSide_; }
  const TreeSide& controlCountSide() const { return *controlCountSide_; }
  // With --strata: the languages of each group, which the permutations move
  // only among themselves; empty without.
  const std::vector<std::vector<uint32_t>>& strata() const { return strata_; }
  // With --missing pairwise: whether a pair lacks a distance in the matrix
  // or the second matrix, and the two series with their gaps.
  bool hasMissing(const TreeMatrix* own = nullptr) const {
    return !matrix(own).missing.empty() || (versus_ && !versus_->missing.empty()) ||
           (control_ && !control_->missing.empty());
  }
  // With --control, its series with its gaps (in the first matrix's pair
  // order, as a tree's).
  SeriesWithGaps controlSeries() const {
    return {control_->distances, control_->exact, control_->missing};
  }
  SeriesWithGaps matrixSeries(const TreeMatrix* own = nullptr) const {
    return {matrix(own).distances, exactMatrix(own), matrix(own).missing};
  }
  SeriesWithGaps treeSeries(std::span<const float> distances,
                            std::span<const double> exact) const {
    return {distances, exact,
            versus_ ? std::span<const uint8_t>(versus_->missing) : std::span<const uint8_t>{}};
  }
  const StreamData& stream() const { return *stream_; }
  // The matrix, or with `own` a tree's own cut of it (treeMatrix).
  const MatrixData& matrix(const TreeMatrix* own = nullptr) const {
    return own ? own->data : matrix_;
  }
  const MatrixSide& matrixSide(const TreeMatrix* own = nullptr) const {
    return own ? *own->side : *matrixSide_;
  }
  // The matrix's exact values in pair order (exact_values.h), for the
  // methods that read them; a stream's are its single-precision values.
  const std::vector<double>& exactMatrix(const TreeMatrix* own = nullptr) const {
    return own ? own->exact : exactMatrix_;
  }
  // The matrix as read, for the trees' leaf matching (not for a stream).
  // Its cells are held only where the run reads them again (a tree's own
  // cut with --prune): once the series are made the matrix keeps its
  // languages alone, 12 bytes a pair less for the whole run.
  const readers::SourceText& matrixSource() const { return *matrixSource_; }
  const readers::Matrix& matrixFile(const TreeMatrix* own = nullptr) const {
    return own ? own->file : matrixFile_;
  }
  // The matrix with its cells as this run compared it: read again from its
  // text, scaled, and cut to the languages the run kept (--prune, the
  // matrices matched), known by where their names stand.
  readers::Matrix rereadMatrixFile() const;
  // Trees read from the file so far, taken or not.
  uint64_t treesSeen() const { return treesSeen_; }
  bool isNexus() const { return trees_->isNexus(); }

 private:
  std::optional<int> loadMatrix();
  // A matrix of --versus or --control read; the status of a file that
  // cannot be read.
  std::optional<int> readOtherMatrix(const std::string& path,
                                     std::unique_ptr<readers::SourceText>& source,
                                     readers::Matrix& matrix, readers::Diagnostics& d);
  // The second and the control matrix matched to the first (and with
  // --prune all cut to the languages they share), in its pair order.
  void matchOtherMatrices(readers::Matrix& versus, readers::Matrix& control,
                          readers::Diagnostics& d);
  // The next tree the selection takes from the file, past those read ahead.
  std::optional<readers::TreeText> readTree();

  const Settings& settings_;
  const StatsIo& io_;
  const Messages& messages_;
  Workers& workers_;
  std::unique_ptr<readers::SourceText> matrixSource_;
  readers::Matrix matrixFile_;
  MatrixData matrix_;
  std::unique_ptr<MatrixSide> matrixSide_;
  std::vector<double> exactMatrix_;
  std::optional<StreamData> stream_;
  std::unique_ptr<readers::SourceText> versusSource_;
  std::optional<VersusSeries> versus_;
  std::unique_ptr<readers::SourceText> controlSource_;
  std::optional<VersusSeries> control_;
  std::unique_ptr<MethodSide> controlSide_;
  std::unique_ptr<MatrixSide> controlMatrixSide_;  // the control as a tree is counted against
  std::unique_ptr<TreeSide> controlCountSide_;
  std::vector<std::vector<uint32_t>> strata_;
  std::unique_ptr<readers::TreeFileReader> trees_;
  std::deque<readers::TreeText> pending_;  // read ahead for --prune
  std::optional<readers::FileError> pendingError_;  // met reading ahead
  bool perTree_ = false;
  uint64_t treesSeen_ = 0;
  TreeSelection selection_;  // the settings', with a burn-in in percent made trees
};

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_RUN_INPUTS_H_
