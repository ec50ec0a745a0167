/*
 * Takes one tree from its source to its distances, its observed agreement with the matrix, and the
 * structures its permutations will be counted with. countTree first gets distances from a stream,
 * a versus input or a parsed tree, then splits: with missing pairs it evaluates complete pairs and
 * returns, otherwise it builds a side for the counts and another for the exact methods. Results
 * and faults are left in the TreeCount, which must be fresh, since some of its lists are appended
 * to. exactValue serves the observed values here and takes a permutation for the others.
 */
#include "tree_count.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "distances.h"
#include "engine/tie_band.h"
#include "exact_values.h"
#include "missing.h"
#include "inputs.h"
#include "readers/leaf_match.h"
#include "readers/lengths.h"
#include "readers/prune.h"
#include "readers/scale.h"

namespace treeagree::stats {

namespace {

// The permutations whose values are held at a time.
std::size_t nullSpan(const TreeCount& job, const Settings& settings) {
  // With streamNull, 100000 permutations give a span of 65536 and 999 give 999; without it the
  // span is the full number.
  return static_cast<std::size_t>(job.streamNull ? std::min(settings.permutations, kNullBlock)
                                                 : settings.permutations);
}

}  // namespace

// Needs tree.methodSide, which countTree leaves null when pairs are missing. With a control, `m`
// must be the place of `method` in exactMethods(), as it picks the matching entry of treeControl.
double exactValue(const TreeCount& tree, const RunInputs& inputs, Method method, std::size_t m,
                  MethodScratch& scratch, std::span<const uint32_t> permutation) {
  const double treeMatrix = tree.methodSide->value(method, scratch, permutation);
  if (!inputs.hasControl()) return treeMatrix;
  // The permutation reorders the matrix, so it goes into both correlations that involve the
  // matrix; the tree against the control stays fixed and is looked up.
  return partialCorrelation(treeMatrix, inputs.controlSide().value(method, scratch, permutation),
                            tree.treeControl[m]);
}

void countTree(TreeCount& job, const RunInputs& inputs, const Settings& settings,
               CountScratch& scratch) {
  // Replaced below when the tree gets a matrix of its own, so sizes further down must come from
  // `n` and not from the run's matrix.
  uint32_t n = static_cast<uint32_t>(inputs.matrix().names.size());
  const std::vector<Method> exactMethods = settings.exactMethods();
  std::vector<double> exactTree;
  std::optional<TreeBranches> tree;
  if (inputs.isStream()) {
    job.distances = inputs.stream().treeDistances;
    // A stream brings single-precision distances, so the exact methods work on those values
    // widened to double; the versus input has exact values of its own.
    if (!exactMethods.empty()) exactTree.assign(job.distances.begin(), job.distances.end());
  } else if (inputs.isVersus()) {
    job.distances = inputs.versus().distances;
    exactTree = inputs.versus().exact;
  } else {
    if (job.text) {
      try {
        job.entry = readers::readTreeText(*job.text);
      } catch (const readers::FileError& e) {
        // The error is stored instead of leaving this function, and the text is released either
        // way. `failed` is not set on this return, so readError has to be tested separately.
        job.readError = e;
      }
      job.text.reset();
      if (job.readError) return;
    }
    readers::Diagnostics d;
    // One Diagnostics gathers the messages of all the steps from here to the distances. Pruning
    // comes before treeMatrix, so the matrix is cut to the tree as pruned.
    readers::applyLengthOptions(*job.entry.source, job.entry.tree, settings.lengths, d);
    if (settings.scaleTree != 0) readers::scaleTree(job.entry.tree, settings.scaleTree);
    if (settings.prune) inputs.pruneLeaves(job.entry, d);
    if (inputs.perTree()) {
      job.own = inputs.treeMatrix(job.entry, d);
      n = static_cast<uint32_t>(inputs.matrix(job.own.get()).names.size());
    }
    // A tree of a sample that lacks languages of the matrix: which tree and
    // which languages, beside the messages at the matrix's rows (which say
    // enough for the one tree of a Newick file).
    if (!job.entry.tree.empty() && !(inputs.perTree() && d.hasErrors()) &&
        (job.entry.index > 1 || !job.entry.name.empty())) {
      const std::vector<bool> inTree = readers::languagesInTree(
          readers::matchLeaves(inputs.matrixFile(job.own.get()), job.entry.tree), n);
      std::size_t count = 0;
      const std::string lacking = lackedLanguages(inputs.matrixFile(job.own.get()), inTree, count);
      if (count > 0) {
        d.error(*job.entry.source, job.entry.tree.offset(0),
                "tree " + std::to_string(job.entry.index) +
                    (job.entry.name.empty() ? "" : " (" + readers::quoted(job.entry.name) + ")") +
                    " lacks " + readers::plural(count, "language", "languages") + " of the " +
                    std::to_string(n) + " compared: " + lacking +
                    (settings.prune ? "; with --strata or --control, --prune compares one set "
                                      "of languages: read from a pipe, the first tree's, which "
                                      "every tree must then hold"
                                    : "; --prune compares each tree on the languages it holds"));
      }
    }
    // With a matrix per tree, an earlier error may mean that `own` or `n` cannot be relied on, so
    // the branches are not built. With the run's matrix they are still tried, and their messages
    // join the earlier ones.
    if (!d.hasErrors() || !inputs.perTree()) {
      tree = treeBranches(inputs.matrixSource(), *job.entry.source, job.entry.tree,
                          inputs.matrixFile(job.own.get()), d);
    }
    if (tree) {
      // The exact values are taken while the branches are at hand; `tree` may be moved away
      // further down.
      if (!exactMethods.empty()) exactTree = exactTreeValues(*tree);
      std::optional<std::vector<float>> distances = treeDistances(*tree);
      if (distances) {
        job.distances = std::move(*distances);
      } else {
        d.error(*job.entry.source, job.entry.tree.offset(0),
                "the path between two of the tree's leaves is longer than treeagree's single "
                "precision holds");
      }
    }
    // The messages are kept as text because `d` ends with this block. A tree with both errors and
    // warnings counts as failed, not as warned.
    job.messages = d.text();
    job.failed = d.hasErrors();
    job.warned = !job.messages.empty() && !job.failed;
    job.entry.tree = {};  // the distances are all that is needed from here on
    if (job.failed) return;
  }
  const TreeMatrix* own = job.own.get();
  if (inputs.hasMissing(own)) {
    // The distances are known and this path does not keep anything for the advice, so the cut
    // matrix's file can go at once.
    if (job.own) job.own->file = {};
    // The complete pairs of each permutation (missing.h).
    job.exactTree = exactTree;
    CompleteCase c;
    if (inputs.hasControl()) {
      // With a control, every permutation gathers the pairs all three have.
      MethodScratch methodScratch;
      // Here job.complete stays null: the observed values come straight from completePartial.
      c = completePartial(n, inputs.treeSeries(job.distances, job.exactTree),
                          inputs.matrixSeries(own), inputs.controlSeries(), settings.wantsCounts(),
                          exactMethods, methodScratch);
    } else {
      job.complete = std::make_unique<CompleteSide>(
          n, inputs.treeSeries(job.distances, job.exactTree), inputs.matrixSeries(own),
          settings.wantsCounts(), exactMethods);
      CompleteScratch completeScratch;
      c = job.complete->evaluate(completeScratch);
    }
    job.observed = c.counts;
    job.exactObserved = c.exact;
    // make_unique value-initialises the array, so the tallies start at zero. Atomics cannot be
    // moved, which rules out a vector that grows.
    job.beyondExact = std::make_unique<std::atomic<uint64_t>[]>(exactMethods.size());
    if (job.keepNull) {
      job.nullGamma.assign(nullSpan(job, settings), 0.0f);
      job.nullTau.assign(nullSpan(job, settings), 0.0f);
      job.nullExact.assign(exactMethods.size(), std::vector<double>(nullSpan(job, settings), 0.0));
    }
    // Leaves before the sides are built, so `side`, `methodSide` and `branches` stay empty for a
    // tree with missing pairs.
    return;
  }
  if (settings.wantsCounts()) {
    job.side =
        std::make_unique<TreeSide>(n, job.distances, inputs.matrixSide(own), scratch.threads());
    const PairCounts counts = scratch.count(*job.side, inputs.matrixSide(own));
    job.overflow = counts.overflow;
    // Must be read before the control's counts below, since the same scratch is used for them and
    // this tells of the latest count.
    job.enumerated = scratch.lastEnumerated();
    job.observed = agreementFrom(counts, job.distances.size());
    // The partial values combine three agreements: tree with matrix, matrix with control, and tree
    // with control. If the first has overflowed, the other two are not counted.
    if (inputs.hasControl() && !job.overflow) {
      // The tree against the control, once; the matrix against the control
      // as each permutation counts it.
      const TreeSide treeControl(n, job.distances, inputs.controlMatrixSide(), scratch.threads());
      const PairCounts tc = scratch.count(treeControl, inputs.controlMatrixSide());
      const PairCounts mc = scratch.count(inputs.controlCountSide(), inputs.matrixSide(own));
      // An overflow in either count marks the tree, though the partial values are still filled in;
      // check `overflow` before using `observed`.
      job.overflow = tc.overflow || mc.overflow;
      job.treeControlCounts = agreementFrom(tc, job.distances.size());
      job.observed = partialAgreement(job.observed, agreementFrom(mc, job.distances.size()),
                                      job.treeControlCounts);
    }
    if (job.keepNull) {
      job.nullGamma.assign(nullSpan(job, settings), 0.0f);
      job.nullTau.assign(nullSpan(job, settings), 0.0f);
    }
    // The side serves the permutations alone: without them it is given
    // back here, by the thread that made it, rather than held with the
    // batch until its rows are written (a side is about four times the
    // tree's distances).
    if (settings.permutations == 0) job.side.reset();
  }
  // The branches and the matrix file serve the advice alone.
  const auto pairsOfPairs = static_cast<int64_t>(job.observed.pairsOfPairs);
  // What is left of the pairs of pairs after NPR is taken off is weighed against their total. If
  // too many are tied, the branches move into the job and the own matrix keeps its file; otherwise
  // that file is dropped. For a stream or a versus input `tree` is empty, and so is what moves.
  if (job.keepForAdvice && settings.wantsCounts() &&
      engine::bandTiesTooMany(pairsOfPairs - job.observed.NPR, pairsOfPairs)) {
    job.branches = std::move(tree);
  } else if (job.own) {
    job.own->file = {};
  }
  if (!exactMethods.empty()) {
    job.methodSide = std::make_unique<MethodSide>(n, exactTree, inputs.exactMatrix(own));
    MethodScratch methodScratch;
    if (inputs.hasControl()) {
      // This side can be local: no permutation changes the tree against the control, so one value
      // per method is enough.
      const MethodSide treeControl(n, exactTree, inputs.control());
      // Filled in the order of exactMethods and before the loop below, because exactValue reads
      // treeControl[m] there.
      for (Method m : exactMethods) job.treeControl.push_back(treeControl.value(m, methodScratch));
    }
    for (std::size_t m = 0; m < exactMethods.size(); ++m) {
      // With no permutation given, this is the value for the languages as they stand.
      job.exactObserved.push_back(exactValue(job, inputs, exactMethods[m], m, methodScratch));
    }
    job.beyondExact = std::make_unique<std::atomic<uint64_t>[]>(exactMethods.size());
    // The local copy ends with this call, so the correlogram needs one in the job.
    if (settings.correlogram > 0) job.exactTree = exactTree;
    if (job.keepNull) {
      job.nullExact.assign(exactMethods.size(), std::vector<double>(nullSpan(job, settings), 0.0));
    }
  }
}

}  // namespace treeagree::stats
