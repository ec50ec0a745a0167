#include "tree_count.h"

#include <algorithm>
#include <optional>

#include "distances.h"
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
  return static_cast<std::size_t>(job.streamNull ? std::min(settings.permutations, kNullBlock)
                                                 : settings.permutations);
}

}  // namespace

double exactValue(const TreeCount& tree, const RunInputs& inputs, Method method, std::size_t m,
                  MethodScratch& scratch, std::span<const uint32_t> permutation) {
  const double treeMatrix = tree.methodSide->value(method, scratch, permutation);
  if (!inputs.hasControl()) return treeMatrix;
  return partialCorrelation(treeMatrix, inputs.controlSide().value(method, scratch, permutation),
                            tree.treeControl[m]);
}

void countTree(TreeCount& job, const RunInputs& inputs, const Settings& settings,
               CountScratch& scratch) {
  const auto n = static_cast<uint32_t>(inputs.matrix().names.size());
  const std::vector<Method> exactMethods = settings.exactMethods();
  std::vector<double> exactTree;
  if (inputs.isStream()) {
    job.distances = inputs.stream().treeDistances;
    if (!exactMethods.empty()) exactTree.assign(job.distances.begin(), job.distances.end());
  } else if (inputs.isVersus()) {
    job.distances = inputs.versus().distances;
    exactTree = inputs.versus().exact;
  } else {
    readers::Diagnostics d;
    readers::applyLengthOptions(*job.entry.source, job.entry.tree, settings.lengths, d);
    if (settings.scaleTree != 0) readers::scaleTree(job.entry.tree, settings.scaleTree);
    if (settings.prune) inputs.pruneLeaves(job.entry, d);
    // A tree of a sample that lacks languages of the matrix: which tree and
    // which languages, beside the messages at the matrix's rows (which say
    // enough for the one tree of a Newick file).
    if (!job.entry.tree.nodes.empty() && (job.entry.index > 1 || !job.entry.name.empty())) {
      const std::vector<bool> inTree = readers::languagesInTree(
          readers::matchLeaves(inputs.matrixFile(), job.entry.tree), n);
      std::string lacking;
      std::size_t count = 0;
      for (std::size_t i = 0; i < inTree.size(); ++i) {
        if (inTree[i]) continue;
        if (count++ < 20) {
          lacking += (count == 1 ? "" : ", ") + readers::quoted(inputs.matrixFile().languages[i].name);
        }
      }
      if (count > 20) lacking += " and " + std::to_string(count - 20) + " more";
      if (count > 0) {
        d.error(*job.entry.source, job.entry.tree.nodes[0].offset,
                "tree " + std::to_string(job.entry.index) +
                    (job.entry.name.empty() ? "" : " (" + readers::quoted(job.entry.name) + ")") +
                    " lacks " + readers::plural(count, "language", "languages") + " of the " +
                    std::to_string(n) + " compared: " + lacking +
                    (settings.prune ? "; read from a pipe, --prune keeps the languages of the "
                                      "first tree, which every tree must then hold"
                                    : "; --prune leaves out the languages any tree taken lacks"));
      }
    }
    std::optional<TreeBranches> tree = treeBranches(inputs.matrixSource(), *job.entry.source,
                                                    job.entry.tree, inputs.matrixFile(), d);
    if (tree) {
      if (!exactMethods.empty()) exactTree = exactTreeValues(*tree);
      std::optional<std::vector<float>> distances = treeDistances(*tree);
      if (distances) {
        job.distances = std::move(*distances);
      } else {
        d.error(*job.entry.source, job.entry.tree.nodes[0].offset,
                "the path between two of the tree's leaves is longer than treeagree's single "
                "precision holds");
      }
    }
    job.messages = d.text();
    job.failed = d.hasErrors();
    job.warned = !job.messages.empty() && !job.failed;
    job.entry.tree = {};  // the distances are all that is needed from here on
    if (job.failed) return;
  }
  if (inputs.hasMissing()) {
    // The complete pairs of each permutation are counted anew (missing.h).
    job.exactTree = exactTree;
    MethodScratch methodScratch;
    const CompleteCase c = completeCase(n, inputs.treeSeries(job.distances, job.exactTree), inputs.matrixSeries(),
                                        settings.wantsCounts(), exactMethods, methodScratch);
    job.observed = c.counts;
    job.exactObserved = c.exact;
    job.beyondExact = std::make_unique<std::atomic<uint64_t>[]>(exactMethods.size());
    if (job.keepNull) {
      job.nullGamma.assign(settings.permutations, 0.0f);
      job.nullTau.assign(settings.permutations, 0.0f);
      job.nullExact.assign(exactMethods.size(), std::vector<double>(settings.permutations, 0.0));
    }
    return;
  }
  if (settings.wantsCounts()) {
    job.side = std::make_unique<TreeSide>(n, job.distances, inputs.matrixSide());
    const PairCounts counts = scratch.count(*job.side, inputs.matrixSide());
    job.overflow = counts.overflow;
    job.enumerated = scratch.lastEnumerated();
    job.observed = agreementFrom(counts, job.distances.size());
    if (job.keepNull) {
      job.nullGamma.assign(nullSpan(job, settings), 0.0f);
      job.nullTau.assign(nullSpan(job, settings), 0.0f);
    }
  }
  if (!exactMethods.empty()) {
    job.methodSide = std::make_unique<MethodSide>(n, exactTree, inputs.exactMatrix());
    MethodScratch methodScratch;
    if (inputs.hasControl()) {
      const MethodSide treeControl(n, exactTree, inputs.control());
      for (Method m : exactMethods) job.treeControl.push_back(treeControl.value(m, methodScratch));
    }
    for (std::size_t m = 0; m < exactMethods.size(); ++m) {
      job.exactObserved.push_back(exactValue(job, inputs, exactMethods[m], m, methodScratch));
    }
    job.beyondExact = std::make_unique<std::atomic<uint64_t>[]>(exactMethods.size());
    if (settings.correlogram > 0) job.exactTree = exactTree;
    if (job.keepNull) {
      job.nullExact.assign(exactMethods.size(), std::vector<double>(nullSpan(job, settings), 0.0));
    }
  }
}

}  // namespace treeagree::stats
