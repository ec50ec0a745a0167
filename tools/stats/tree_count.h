// One tree of a run and what is counted for it: its distances from its
// lengths (the length options, the scale, --prune and the checks of a tree
// applied), the observed counts, and the permutations' tallies.
#ifndef TREEAGREE_TOOLS_STATS_TREE_COUNT_H_
#define TREEAGREE_TOOLS_STATS_TREE_COUNT_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "correlogram.h"
#include "disagreement.h"
#include "distances.h"
#include "engine/engine.h"
#include "methods.h"
#include "missing.h"
#include "readers/tree_file.h"
#include "run_inputs.h"
#include "settings.h"
#include "statistics.h"

namespace treeagree::stats {

inline constexpr uint64_t kNullBlock = uint64_t{1} << 16;

struct TreeCount {
  // The tree as cut from its file, read (into `entry`) by the thread that
  // counts it; a fault in its text is kept in readError, and stops the run
  // after the rows of the trees before it.
  std::optional<readers::TreeText> text;
  std::optional<readers::FileError> readError;
  readers::TreeEntry entry;
  // With RunInputs::perTree(), the matrix cut to the languages of a tree
  // that lacks some (its file dropped once the tree's distances are known);
  // empty: the run's matrix.
  std::shared_ptr<TreeMatrix> own;
  std::vector<float> distances;  // in pair order
  std::unique_ptr<TreeSide> side;
  std::string messages;  // errors and warnings, in the file's order
  bool failed = false;   // an error in `messages`: the tree cannot be counted
  bool warned = false;   // only warnings in `messages`
  Agreement observed;
  // Every permutation's values, kept only where they are written (--null,
  // and the picture of the first tree), so that a run of many permutations
  // needs no memory for them otherwise.
  bool keepNull = false;
  // With --null alone, the values are kept a block of kNullBlock
  // permutations at a time: a tree of fewer permutations holds them all
  // until its rows are written after the trees before it; a tree of more
  // is counted alone and writes each block as it is counted. Memory then
  // grows with neither the number of permutations nor that of trees. The
  // arrays begin at permutation nullFrom (from 0).
  bool streamNull = false;
  uint64_t nullFrom = 0;
  bool nullWritten = false;  // its --null rows are written already
  std::vector<float> nullGamma, nullTau;
  // Permutations at least as extreme as the observed value.
  std::atomic<uint64_t> beyondGamma{0}, beyondTau{0};
  bool overflow = false;    // a product beyond single precision
  // The methods of the exact values (Settings::exactMethods(), in that
  // order): their side, observed values (NaN undefined), tallies and, with
  // keepNull, every permutation's values ([method][permutation]).
  std::unique_ptr<MethodSide> methodSide;
  // With --control, the correlation of the tree with the control matrix
  // (which no permutation changes), per method; the observed values and
  // the permutations' are then the partial correlations given the control.
  std::vector<double> treeControl;
  // With --control and gamma or tau-a, the tree's counts against the control
  // matrix (which no permutation changes); `observed` then holds the partial
  // GAMMA and TAU (partialAgreement).
  Agreement treeControlCounts;
  std::vector<double> exactTree;  // the tree's exact distances, kept for --correlogram
  std::vector<CorrelogramClass> correlogram;  // its classes, once counted
  // With --languages, each language's counts, made by the thread that
  // counted the tree (the trees of a batch side by side), once it is known
  // to be counted.
  std::optional<std::vector<LanguageAgreement>> byLanguage;
  std::vector<double> exactObserved;
  std::unique_ptr<std::atomic<uint64_t>[]> beyondExact;
  std::vector<std::vector<double>> nullExact;
  bool enumerated = false;  // counted by the enumeration fallback
  // With --missing pairwise and a pair missing: the tree's series against
  // the matrix's, over the complete pairs of each permutation.
  std::unique_ptr<CompleteSide> complete;
  // Set while no tree has been warned of a band that ties too many: a tree
  // whose band may (more than that share tied at all) keeps its branches,
  // and `own` its matrix file, for the trials of the advice (band_advice.h).
  bool keepForAdvice = false;
  std::optional<TreeBranches> branches;
};

// The value of `method`, number `m` of Settings::exactMethods(), for `tree`
// under `permutation` of the matrix's languages: its correlation, or with
// --control the partial correlation given the control matrix.
double exactValue(const TreeCount& tree, const RunInputs& inputs, Method method, std::size_t m,
                  MethodScratch& scratch, std::span<const uint32_t> permutation = {});

// The tree read from its text, its distances and the observed counts (of
// the stream, for a stream); the tree itself is dropped once its distances
// are known.
void countTree(TreeCount& tree, const RunInputs& inputs, const Settings& settings,
               CountScratch& scratch);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_TREE_COUNT_H_
