// The picture: matrix distance against tree distance for every pair of
// languages, with the statistics in the title, and beside it the histogram
// of the permutation GAMMAs (observed value marked, and its negative for a
// two-sided test) or of GAMMA over the trees (mean, median and the
// 2.5-97.5 % interval marked). Plain SVG 1.1 that browsers and rsvg-convert render.
#ifndef TREEAGREE_TOOLS_STATS_PLOT_H_
#define TREEAGREE_TOOLS_STATS_PLOT_H_

#include <optional>
#include <span>
#include <string>

#include "statistics.h"

namespace treeagree::stats {

struct PlotData {
  std::string title;              // the data set
  std::span<const float> tree;    // tree distances of the first tree, pair order
  std::span<const float> matrix;  // matrix distances, pair order
  Agreement observed;             // of that tree
  std::string histogramTitle;     // empty: no second panel
  std::span<const float> histogram;
  bool markObserved = false;  // mark observed.GAMMA on the histogram
  bool twoSided = false;      // and -observed.GAMMA, for a two-sided test
  // Over many trees: mark the mean, the median and the 2.5-97.5 % interval.
  std::optional<Summary> summary;
  std::string footnote;  // p-values, the number of trees
  // The scatter's axes: the tree's distances across, the matrix's up (with
  // --versus, the second matrix's and the first's, by their files' names).
  std::string xLabel = "tree distance", yLabel = "matrix distance";
  // With --languages: 1 for the pairs of the worst languages, drawn over
  // the others in red, and the line that names them.
  std::vector<uint8_t> highlight;
  std::string highlightNote;
  // The statistic of the histogram (GAMMA, or the first of --method when
  // gamma is not among them), its observed value, and with `values` the
  // line under the title in place of GAMMA, TAU, NPR and NER.
  std::string statistic = "GAMMA";
  std::optional<double> observedValue;  // nothing: observed.GAMMA
  double marked() const { return observedValue.value_or(observed.GAMMA); }
  std::string values;
};

std::string plotSvg(const PlotData& data);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_PLOT_H_
