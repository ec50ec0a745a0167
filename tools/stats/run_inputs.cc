#include "run_inputs.h"

#include <algorithm>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "cli/exit_status.h"
#include "exact_values.h"
#include "free_memory.h"
#include "strata.h"
#include "readers/leaf_match.h"
#include "readers/prune.h"
#include "readers/scale.h"

namespace treeagree::stats {
namespace {

// The sizes of the inputs (man treeagree-stats, LIMITS): a stream of
// treeagree's 1000 languages takes a few megabytes; a matrix of tens of
// thousands of languages some hundreds of megabytes; pairs of languages are
// counted in 32 bits.
constexpr std::size_t kMaxStreamFileBytes = std::size_t{64} << 20;
constexpr std::size_t kMaxMatrixFileBytes = std::size_t{1} << 30;
constexpr std::size_t kMaxLanguages = 65535;

}  // namespace

std::string lackedLanguages(const readers::Matrix& matrix, const std::vector<bool>& inTree,
                            std::size_t& count) {
  readers::NameList lacking;
  for (std::size_t i = 0; i < inTree.size(); ++i) {
    if (!inTree[i]) lacking.add(matrix.languages[i].name);
  }
  count = lacking.count();
  return lacking.text();
}

std::optional<int> RunInputs::load() {
  selection_ = settings_.selection;
  if (settings_.stream.empty()) {
    if (std::optional<int> status = loadMatrix()) return status;
  } else {
    std::string bytes;
    std::string why;
    // Up to the limit: /dev/zero is refused there, not read until memory
    // runs out.
    if (!io_.read(settings_.stream, kMaxStreamFileBytes, bytes, why)) {
      return messages_.cannotRead(displayName(settings_.stream), why);
    }
    std::string report;
    stream_ = readStream(bytes, report);
    if (!stream_) {
      // treeagree's own report, as treeagree would give it.
      messages_.say(report);
      return cli::kExitBadData;
    }
    matrix_ = stream_->matrix;
  }
  matrixSide_ = std::make_unique<MatrixSide>(static_cast<uint32_t>(matrix_.names.size()),
                                             matrix_.distances, settings_.threads);
  if (!settings_.exactMethods().empty()) {
    exactMatrix_ = stream_ ? std::vector<double>(matrix_.distances.begin(), matrix_.distances.end())
                           : exactMatrixValues(matrixFile_);
  }
  if (!settings_.strata.empty()) {
    std::string bytes, why;
    if (!io_.read(settings_.strata, kMaxMatrixFileBytes, bytes, why)) {
      return messages_.cannotRead(displayName(settings_.strata), why);
    }
    const readers::SourceText source(displayName(settings_.strata), std::move(bytes));
    readers::Diagnostics d;
    std::optional<std::vector<std::vector<uint32_t>>> groups =
        readStrata(source, matrix_.names, settings_.prune, settings_.permutations, d);
    messages_.say(d.text());
    if (!groups) return cli::kExitBadData;
    strata_ = std::move(*groups);
  }
  if (control_ && !settings_.exactMethods().empty()) {
    controlSide_ = std::make_unique<MethodSide>(static_cast<uint32_t>(matrix_.names.size()),
                                                control_->exact, exactMatrix_);
  }
  if (control_ && settings_.wantsCounts()) {
    const auto n = static_cast<uint32_t>(matrix_.names.size());
    controlMatrixSide_ = std::make_unique<MatrixSide>(n, control_->distances, settings_.threads);
    controlCountSide_ =
        std::make_unique<TreeSide>(n, control_->distances, *matrixSide_, settings_.threads);
  }
  // The series, the exact values and the other matrices' matching are made:
  // the trees' leaves need only the names, and the tie band's advice reads
  // the file again (rereadMatrixFile). A tree's own cut (--prune over trees
  // of different languages) is made of the cells, tree by tree.
  if (!stream_ && !perTree_) {
    matrixFile_.dropCells();
    giveBackFreedMemory();
  }
  return std::nullopt;
}

readers::Matrix RunInputs::rereadMatrixFile() const {
  if (matrixFile_.holdsCells()) return matrixFile_;
  readers::Matrix m = readers::readMatrixFile(*matrixSource_, settings_.matrixFormat, kMaxLanguages,
                                              "treeagree-stats holds", "--matrix-format");
  m.nameMatching = settings_.nameMatching;
  if (settings_.scaleMatrix != 0) readers::scaleMatrix(m, settings_.scaleMatrix);
  // A language's name stands at its own place in the file.
  std::vector<std::size_t> kept;
  for (const readers::Language& l : matrixFile_.languages) kept.push_back(l.offset);
  std::sort(kept.begin(), kept.end());
  std::vector<bool> keep(m.languages.size());
  for (std::size_t i = 0; i < keep.size(); ++i) {
    keep[i] = std::binary_search(kept.begin(), kept.end(), m.languages[i].offset);
  }
  if (std::find(keep.begin(), keep.end(), false) != keep.end()) readers::pruneMatrix(m, keep);
  return m;
}

std::optional<int> RunInputs::loadMatrix() {
  const std::string matrixName = displayName(settings_.matrix);
  const std::string treeName = displayName(settings_.tree);
  std::string bytes;
  std::string why;
  if (!io_.read(settings_.matrix, kMaxMatrixFileBytes, bytes, why)) {
    return messages_.cannotRead(matrixName, why);
  }
  std::unique_ptr<readers::ByteSource> treeBytes;
  if (settings_.versus.empty()) {
    treeBytes = io_.open(settings_.tree, why);
    if (!treeBytes) return messages_.cannotRead(treeName, why);
  }
  matrixSource_ = std::make_unique<readers::SourceText>(matrixName, std::move(bytes));
  const readers::SourceText& source = *matrixSource_;
  readers::Diagnostics d;
  bool read = false;
  try {
    matrixFile_ = readers::readMatrixFile(source, settings_.matrixFormat, kMaxLanguages,
                                          "treeagree-stats holds", "--matrix-format");
    matrixFile_.nameMatching = settings_.nameMatching;
    read = true;
  } catch (const readers::InputError& e) {
    d.error(source, e.offset, e.message);
  }
  if (read && settings_.scaleMatrix != 0) readers::scaleMatrix(matrixFile_, settings_.scaleMatrix);
  // The other matrices (--versus, --control), matched below.
  readers::Matrix versus, control;
  for (auto [path, file, matrix] :
       {std::tuple{&settings_.versus, &versusSource_, &versus},
        std::tuple{&settings_.control, &controlSource_, &control}}) {
    if (path->empty()) continue;
    if (std::optional<int> status = readOtherMatrix(*path, *file, *matrix, d)) {
      messages_.say(d.text());
      return status;
    }
  }
  if (settings_.versus.empty() && selection_.burninPercent) {
    // The number of trees, by one pass over the file.
    std::unique_ptr<readers::ByteSource> again = io_.open(settings_.tree, why);
    if (!again) return messages_.cannotRead(treeName, why);
    readers::TreeFileReader counter(treeName, std::move(again));
    uint64_t total = 0;
    try {
      while (counter.next()) {
        ++total;
        if (workers_.cancelled()) return cli::kExitCancelled;
      }
    } catch (const readers::FileError& e) {
      return messages_.treeFileError(e);
    }
    selection_.setTotal(total);
  }
  if (settings_.versus.empty()) {
    trees_ = std::make_unique<readers::TreeFileReader>(treeName, std::move(treeBytes));
  }
  if (read && settings_.prune && settings_.versus.empty()) {
    // Each tree is compared with the matrix on the languages it holds, as a
    // run on that tree alone compares it. The permutations of --strata and
    // the pairs of --control are those of one set of languages, so with
    // them the languages are those every tree taken holds, and a tree that
    // lacks one is refused.
    const bool oneSet = !settings_.strata.empty() || !settings_.control.empty();
    // Where the file can be read twice, a first pass finds the languages
    // every tree taken holds and those any holds; the matrix keeps the
    // latter. Read from a pipe, the first trees are read ahead: one tree
    // alone cuts the matrix to its languages.
    std::optional<std::vector<bool>> common, any;
    if (io_.reopenable && io_.reopenable(settings_.tree)) {
      std::unique_ptr<readers::ByteSource> again = io_.open(settings_.tree, why);
      if (!again) return messages_.cannotRead(treeName, why);
      readers::TreeFileReader pass(treeName, std::move(again));
      uint64_t index = 0;
      try {
        while (std::optional<readers::TreeEntry> entry = pass.next()) {
          ++index;
          if (!selection_.indices.empty() && index > selection_.lastIndex()) break;
          if (!selection_.selected(index, entry->name)) continue;
          const std::vector<bool> inTree = readers::languagesInTree(
              readers::matchLeaves(matrixFile_, entry->tree), matrixFile_.languages.size());
          if (!common) common = any = inTree;
          for (std::size_t i = 0; i < inTree.size(); ++i) {
            if (!inTree[i]) (*common)[i] = false;
            if (inTree[i]) (*any)[i] = true;
          }
          if (workers_.cancelled()) return cli::kExitCancelled;
        }
      } catch (const readers::FileError& e) {
        // Told where the run itself meets it.
        (void)e;
      }
    }
    std::optional<readers::TreeEntry> first;  // the first tree read ahead, for its leaves
    for (std::size_t ahead = common || oneSet ? 1 : 2; pending_.size() < ahead;) {
      std::optional<readers::TreeText> text;
      try {
        text = readTree();
        // Read here for its leaves, and again where the run counts it.
        if (text && pending_.empty()) first = readers::readTreeText(*text);
        if (text && !pending_.empty()) (void)readers::readTreeText(*text);
      } catch (const readers::FileError& e) {
        if (e.line == 0) return messages_.treeFileError(e);
        // A second tree that cannot be read is told where the run meets it,
        // after the first.
        if (pending_.empty()) d.error(e);
        else pendingError_ = e;
        break;
      }
      if (!text) break;
      pending_.push_back(std::move(*text));
    }
    perTree_ = !oneSet && (common ? *common != *any : pending_.size() > 1);
    if (!pending_.empty()) {
      std::vector<bool> keep =
          common ? (perTree_ ? *any : *common)
                 : perTree_ ? std::vector<bool>(matrixFile_.languages.size(), true)
                            : readers::languagesInTree(
                                  readers::matchLeaves(matrixFile_, first->tree),
                                  matrixFile_.languages.size());
      if (std::find(keep.begin(), keep.end(), true) == keep.end()) {
        // As treeagree-prep refuses it: no comparison is left to make.
        d.fileError(treeName, std::string(perTree_ ? "no tree taken names a language of the "
                                                     "matrix"
                                          : common ? "no language of the matrix is in every tree "
                                                     "taken"
                                                   : "no leaf of the tree names a language of the "
                                                     "matrix") +
                                  ", so --prune would leave nothing");
      } else {
        readers::leaveOutLanguages(matrixSource_->name(), matrixFile_, keep, d,
                                   perTree_ ? "every tree taken"
                                   : common ? "one of the trees taken"
                                            : "the first tree");
      }
    }
  }
  if (read && !d.hasErrors()) matchOtherMatrices(versus, control, d);
  std::optional<MatrixData> data;
  if (read && !d.hasErrors()) data = matrixData(source, matrixFile_, d, settings_.missingPairwise);
  messages_.say(d.text());
  if (!data) return cli::kExitBadData;
  matrix_ = std::move(*data);
  return std::nullopt;
}

std::optional<int> RunInputs::readOtherMatrix(const std::string& path,
                                              std::unique_ptr<readers::SourceText>& source,
                                              readers::Matrix& matrix, readers::Diagnostics& d) {
  std::string bytes, why;
  if (!io_.read(path, kMaxMatrixFileBytes, bytes, why)) {
    return messages_.cannotRead(displayName(path), why);
  }
  source = std::make_unique<readers::SourceText>(displayName(path), std::move(bytes));
  try {
    matrix = readers::readMatrix(*source, readers::detectMatrixFormat(source->text()),
                                 kMaxLanguages, "treeagree-stats holds");
  } catch (const readers::InputError& e) {
    d.error(*source, e.offset, e.message);
  }
  return std::nullopt;
}

void RunInputs::matchOtherMatrices(readers::Matrix& versus, readers::Matrix& control,
                                   readers::Diagnostics& d) {
  const bool prune = settings_.prune;
  bool matched = true;
  if (versusSource_) {
    matched = matchLanguages(*matrixSource_, matrixFile_, *versusSource_, versus, prune, d);
  }
  if (matched && controlSource_) {
    matched = matchLanguages(*matrixSource_, matrixFile_, *controlSource_, control, prune, d);
    // The control may have left out languages the second matrix still has.
    if (matched && versusSource_ && prune) {
      matched = matchLanguages(*matrixSource_, matrixFile_, *versusSource_, versus, prune, d);
    }
  }
  if (!matched) return;
  if (versusSource_) {
    versus_ = versusSeries(matrixFile_, *versusSource_, versus, d, settings_.missingPairwise);
  }
  if (controlSource_) {
    control_ = versusSeries(matrixFile_, *controlSource_, control, d, settings_.missingPairwise);
  }
}

std::optional<readers::TreeText> RunInputs::nextTree() {
  if (!pending_.empty()) {
    std::optional<readers::TreeText> text = std::move(pending_.front());
    pending_.pop_front();
    return text;
  }
  if (pendingError_) {
    const readers::FileError e = *pendingError_;
    pendingError_.reset();
    throw e;
  }
  return readTree();
}

std::optional<readers::TreeText> RunInputs::readTree() {
  if (!selection_.indices.empty() && treesSeen_ >= selection_.lastIndex()) return std::nullopt;
  for (;;) {
    std::optional<readers::TreeText> text = trees_->nextText();
    if (!text) return std::nullopt;
    ++treesSeen_;
    if (selection_.selected(treesSeen_, text->name)) return text;
    // A tree left out is read all the same: a fault in it stops the run
    // there, as in a tree taken.
    (void)readers::readTreeText(*text);
  }
}

void RunInputs::pruneLeaves(readers::TreeEntry& entry, readers::Diagnostics& d) const {
  const readers::LeafMatch match = readers::matchLeaves(matrixFile_, entry.tree);
  readers::leaveOutLeaves(entry.source->name(), entry.tree,
                          readers::leavesInMatrix(match, entry.tree), d);
}

std::shared_ptr<TreeMatrix> RunInputs::treeMatrix(const readers::TreeEntry& entry,
                                                  readers::Diagnostics& d) const {
  const std::vector<bool> inTree = readers::languagesInTree(
      readers::matchLeaves(matrixFile_, entry.tree), matrixFile_.languages.size());
  std::size_t count = 0;
  const std::string lacking = lackedLanguages(matrixFile_, inTree, count);
  if (count == 0) return nullptr;
  const std::string tree = "tree " + std::to_string(entry.index) +
                           (entry.name.empty() ? "" : " (" + readers::quoted(entry.name) + ")");
  const std::size_t used = inTree.size() - count;
  if (used == 0) {
    d.fileError(entry.source->name(), tree + " names no language of the matrix, so --prune "
                                             "would leave nothing");
    return nullptr;
  }
  d.fileWarning(entry.source->name(),
                tree + ": --prune compares " + std::to_string(used) + " of the " +
                    std::to_string(inTree.size()) + " languages, leaving out " +
                    readers::plural(count, "language", "languages") + " that the tree lacks: " +
                    lacking);
  auto own = std::make_shared<TreeMatrix>();
  own->file = matrixFile_;
  readers::pruneMatrix(own->file, inTree);
  std::optional<MatrixData> data =
      matrixData(*matrixSource_, own->file, d, settings_.missingPairwise);
  if (!data) return nullptr;
  own->data = std::move(*data);
  own->side = std::make_unique<MatrixSide>(static_cast<uint32_t>(own->data.names.size()),
                                           own->data.distances);
  if (!settings_.exactMethods().empty()) own->exact = exactMatrixValues(own->file);
  return own;
}

}  // namespace treeagree::stats
