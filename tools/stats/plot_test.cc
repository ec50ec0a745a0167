#include "plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

namespace treeagree::stats {
namespace {

// Every value of an axis equal, at every magnitude a float holds: far from
// zero (2^50 to 2^53 and beyond) a step added to a tick changes nothing,
// and the ticks were a loop without end.
TEST(Plot, EqualValuesAtEveryMagnitudeGiveAFewTicks) {
  for (int e = -40; e <= 127; ++e) {
    const auto v = static_cast<float>(std::ldexp(1.0, e));
    const std::vector<float> tree(6, v), matrix = {1, 2, 3, 4, 5, 6};
    PlotData d;
    d.tree = tree;
    d.matrix = matrix;
    const std::string svg = plotSvg(d);
    const std::regex tick("text-anchor=\"middle\">([^<]*)</text>");
    std::vector<std::string> labels;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tick); it != std::sregex_iterator();
         ++it) {
      labels.push_back((*it)[1]);
    }
    // The x ticks and the axis label; no two ticks alike.
    ASSERT_GE(labels.size(), 2u) << e;
    ASSERT_LE(labels.size(), 14u) << e;
    for (std::size_t k = 1; k + 1 < labels.size(); ++k) EXPECT_NE(labels[k - 1], labels[k]) << e;
  }
}

// The x positions of the marks' lines and the tops of the bars of the
// histogram panel (its frame: x 580 to 960, y from 70).
struct Panel {
  std::vector<double> lines, tops;
};
Panel histogramPanel(const std::string& svg) {
  Panel p;
  const std::regex line("<line x1=\"([0-9.]+)\" y1=\"70.00\" x2=\"[0-9.]+\" y2=\"400.00\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), line); it != std::sregex_iterator();
       ++it) {
    p.lines.push_back(std::stod((*it)[1]));
  }
  const std::regex bar("<rect x=\"([0-9.]+)\" y=\"([0-9.]+)\" width=\"[0-9.]+\" height=\"[0-9.]+\"/>");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), bar); it != std::sregex_iterator();
       ++it) {
    if (std::stod((*it)[1]) >= 580) p.tops.push_back(std::stod((*it)[2]));
  }
  return p;
}

TEST(Plot, MarksStandClearOfTheFrameAndBarsBelowIt) {
  const std::vector<float> tree = {1, 2, 3}, matrix = {1, 2, 3};
  std::vector<float> null;
  for (int k = 0; k < 200; ++k) null.push_back(static_cast<float>(k % 17) / 20.0f - 0.4f);
  PlotData d;
  d.tree = tree;
  d.matrix = matrix;
  d.observed.NPR = 3;
  d.observed.pairsOfPairs = 3;
  d.observed.GAMMA = 0.9f;  // beyond every permutation's value
  d.histogramTitle = "GAMMA of 200 permutations";
  d.histogram = null;
  d.markObserved = true;
  d.twoSided = true;
  const Panel p = histogramPanel(plotSvg(d));
  ASSERT_EQ(p.lines.size(), 2u);  // +observed and -observed
  for (double x : p.lines) {
    EXPECT_GT(x, 585);
    EXPECT_LT(x, 955);
  }
  ASSERT_FALSE(p.tops.empty());
  for (double y : p.tops) EXPECT_GT(y, 75);

  PlotData over = d;
  over.markObserved = false;
  over.twoSided = false;
  over.histogramTitle = "GAMMA over 200 trees";
  over.summary = Summary{0.1, 0.05, -0.39, 0.4};
  const std::string svg = plotSvg(over);
  EXPECT_EQ(histogramPanel(svg).lines.size(), 2u);  // mean and median
  EXPECT_NE(svg.find("mean 0.1000"), std::string::npos);
  EXPECT_NE(svg.find("median 0.0500"), std::string::npos);
  EXPECT_NE(svg.find("2.5-97.5 %: -0.3900 to 0.4000"), std::string::npos);
}

}  // namespace
}  // namespace treeagree::stats
