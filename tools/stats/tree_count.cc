#include "tree_count.h"

#include <optional>

#include "distances.h"
#include "inputs.h"
#include "readers/lengths.h"
#include "readers/scale.h"

namespace treeagree::stats {

void countTree(TreeCount& job, const RunInputs& inputs, const Settings& settings,
               CountScratch& scratch) {
  const auto n = static_cast<uint32_t>(inputs.matrix().names.size());
  if (inputs.isStream()) {
    job.distances = inputs.stream().treeDistances;
  } else {
    readers::Diagnostics d;
    readers::applyLengthOptions(*job.entry.source, job.entry.tree, settings.lengths, d);
    if (settings.scaleTree != 0) readers::scaleTree(job.entry.tree, settings.scaleTree);
    if (settings.prune) inputs.pruneLeaves(job.entry, d);
    std::optional<LeafTree> tree = leafTree(inputs.matrixSource(), *job.entry.source,
                                            job.entry.tree, inputs.matrixFile(), d);
    if (tree) {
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
  job.side = std::make_unique<TreeSide>(n, job.distances, inputs.matrixSide());
  const PairCounts counts = scratch.count(*job.side, inputs.matrixSide());
  job.overflow = counts.overflow;
  job.enumerated = scratch.lastEnumerated();
  job.observed = agreementFrom(counts, job.distances.size());
  if (job.keepNull) {
    job.nullGamma.assign(settings.permutations, 0.0f);
    job.nullTau.assign(settings.permutations, 0.0f);
  }
}

}  // namespace treeagree::stats
