// The picture of a run (--plot): its title from the files' names, the first
// tree's distances against the matrix's, and the histogram of GAMMA over the
// trees, or over the permutations of the one tree.
#ifndef TREEAGREE_TOOLS_STATS_PICTURE_H_
#define TREEAGREE_TOOLS_STATS_PICTURE_H_

#include <optional>
#include <string>
#include <vector>

#include "settings.h"
#include "statistics.h"

namespace treeagree::stats {

// What the run keeps of its first tree for the picture.
struct FirstTree {
  std::size_t index = 1;  // in the file
  std::vector<float> distances;
  Agreement observed;
  std::vector<float> nullGamma;  // with permutations
  std::optional<double> pGamma;
  // With --languages, the languages with the most discordant pairs of
  // pairs (at most three, worst first), whose pairs the picture marks.
  std::vector<uint32_t> worst;
  std::vector<std::string> worstNames;
  // The histogram's statistic when gamma is not among --method: the first
  // method's name, observed value (NaN undefined) and the line of values.
  std::string statistic = "GAMMA";
  double observedValue = 0;
  std::string values;
};

// The SVG for a run over `gammas` (one a tree, NaN where undefined).
std::string runPicture(const Settings& settings, const std::vector<float>& matrixDistances,
                       const FirstTree& first, const std::vector<float>& gammas);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_PICTURE_H_
