#include "picture.h"

#include <cmath>
#include <functional>

#include "messages.h"
#include "output.h"
#include "plot.h"

namespace treeagree::stats {

std::string runPicture(const Settings& settings, const std::vector<float>& matrixDistances,
                       const FirstTree& first, const std::vector<float>& gammas) {
  PlotData plot;
  std::vector<float> definedGammas;
  // The files' names as given; where they would run past the picture's
  // width (long paths), their last components.
  const auto titleOf = [&](const std::function<std::string(const std::string&)>& name) {
    std::string title = !settings.stream.empty()
                            ? name(displayName(settings.stream))
                            : name(displayName(settings.matrix)) + " against " +
                                  name(displayName(settings.versus.empty() ? settings.tree
                                                                           : settings.versus));
    // The file's own number of the tree drawn, which a burn-in or a pick
    // makes other than 1.
    if (gammas.size() > 1) {
      title += " (tree " + std::to_string(first.index) + ", the first of the " +
               std::to_string(gammas.size()) + " taken)";
    }
    return title;
  };
  plot.title = titleOf([](const std::string& path) { return path; });
  const bool twoPanels = gammas.size() > 1 || settings.permutations > 0;
  if (plot.title.size() > (twoPanels ? 110u : 55u)) {
    plot.title = titleOf([](const std::string& path) {
      const std::size_t slash = path.rfind('/');
      return slash == std::string::npos ? path : path.substr(slash + 1);
    });
  }
  if (!settings.versus.empty()) {
    plot.xLabel = "distance in " + plot.title.substr(plot.title.rfind(" against ") + 9);
    plot.yLabel = "distance in " + plot.title.substr(0, plot.title.rfind(" against "));
  }
  plot.tree = first.distances;
  plot.matrix = matrixDistances;
  plot.observed = first.observed;
  if (gammas.size() > 1) {
    plot.histogramTitle = "GAMMA over " + std::to_string(gammas.size()) + " trees";
    for (float g : gammas) {
      if (!std::isnan(g)) definedGammas.push_back(g);
    }
    plot.histogram = definedGammas;
    if (!definedGammas.empty()) plot.summary = summarize(definedGammas);
  } else if (settings.permutations > 0) {
    plot.histogramTitle = "GAMMA of " + std::to_string(settings.permutations) + " permutations";
    plot.histogram = first.nullGamma;
    plot.markObserved = first.observed.gammaDefined();
    plot.twoSided = settings.alternative == Alternative::kTwoSided;
    plot.footnote = "p(GAMMA) " + shortest(*first.pGamma) + " (" +
                    alternativeName(settings.alternative) + ")";
  }
  return plotSvg(plot);
}

}  // namespace treeagree::stats
