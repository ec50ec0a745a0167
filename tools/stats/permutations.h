// The permutation test of a batch of trees: every permutation of the
// matrix's languages counted against every tree, on the run's threads.
#ifndef TREEAGREE_TOOLS_STATS_PERMUTATIONS_H_
#define TREEAGREE_TOOLS_STATS_PERMUTATIONS_H_

#include <cstdint>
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
// called after each permutation, from the workers. Only the permutations
// numbered `from` to `to` (from 0, `to` excluded; all of them by default)
// are counted: a tree that streams its null values counts them block by
// block, each kept from its `nullFrom` on.
void countPermutations(std::vector<std::unique_ptr<TreeCount>>& trees, const RunInputs& inputs,
                       const Settings& settings, Workers& workers,
                       const std::function<void()>& onePermutation, uint64_t from = 0,
                       uint64_t to = UINT64_MAX);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_PERMUTATIONS_H_
