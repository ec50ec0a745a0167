// Which trees of a tree file a run takes: --burnin and --thin, --tree-index,
// or --tree-name.
#ifndef TREEAGREE_TOOLS_STATS_TREE_SELECTION_H_
#define TREEAGREE_TOOLS_STATS_TREE_SELECTION_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace treeagree::stats {

struct TreeSelection {
  uint64_t burnin = 0;  // trees passed over first
  // A burn-in in percent of all the trees in the file, as the exact
  // fraction numerator / denominator that its decimal text says.
  struct Fraction {
    uint64_t numerator, denominator;
  };
  std::optional<Fraction> burninPercent;
  uint64_t thin = 1;                                   // then every thin-th tree
  std::vector<std::pair<uint64_t, uint64_t>> indices;  // ranges, 1-based, inclusive
  std::optional<std::string> name;                     // the NEXUS trees of this name

  // Whether the tree at `index` (from 1) named `treeName` is taken.
  bool selected(uint64_t index, const std::string& treeName) const;
  // The highest index of --tree-index.
  uint64_t lastIndex() const;
  // The burn-in in trees of a file of `total` trees, for a percentage.
  void setTotal(uint64_t total);
};

// The selection the options give (each empty when not given; `treeIndex`
// as cli::treeNumbers reads it); throws cli::UsageError for a bad value or a
// combination that picks trees two ways.
TreeSelection treeSelection(const std::string& burnin, const std::string& thin,
                            const std::vector<std::pair<uint64_t, uint64_t>>& treeIndex,
                            const std::string& treeName);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_TREE_SELECTION_H_
