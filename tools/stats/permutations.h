// The permutation test of a batch of trees: every permutation of the
// matrix's languages counted against every tree, on the run's threads.
#ifndef TREEAGREE_TOOLS_STATS_PERMUTATIONS_H_
#define TREEAGREE_TOOLS_STATS_PERMUTATIONS_H_

#include <functional>
#include <memory>
#include <vector>

#include "run_inputs.h"
#include "settings.h"
#include "tree_count.h"
#include "workers.h"

namespace treeagree::stats {

// Tallies each tree's permutations at least as extreme as its observed
// values (and keeps them where keepNull says); a tree with a product beyond
// single precision is marked `overflow`. `onePermutation`, when given, is
// called after each permutation, from the workers.
void countPermutations(std::vector<std::unique_ptr<TreeCount>>& trees, const RunInputs& inputs,
                       const Settings& settings, Workers& workers,
                       const std::function<void()>& onePermutation);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_PERMUTATIONS_H_
