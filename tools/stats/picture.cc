/*
 * Gathers a run's settings, first tree and GAMMAs into one PlotData and hands it to plotSvg. The
 * title is settled first, because its length depends on the number of panels and the axis labels
 * are cut out of it. The second panel shows the values over the trees if there are several,
 * otherwise those of the permutations, if there were any.
 */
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
  // PlotData holds only spans of the distances and the histogram, so this vector must live until
  // plotSvg returns.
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
  // The same two cases set histogramTitle below, which makes plotSvg draw the wide picture; hence
  // the longer title allowed. The limits count bytes, not characters.
  const bool twoPanels = gammas.size() > 1 || settings.permutations > 0;
  if (plot.title.size() > (twoPanels ? 110u : 55u)) {
    plot.title = titleOf([](const std::string& path) {
      const std::size_t slash = path.rfind('/');
      return slash == std::string::npos ? path : path.substr(slash + 1);
    });
  }
  if (!settings.versus.empty()) {
    // The 9 is the length of " against ". From "a.tsv against b.tsv" the x axis gets "b.tsv" and
    // the y axis "a.tsv", in shortened form if the title was shortened.
    plot.xLabel = "distance in " + plot.title.substr(plot.title.rfind(" against ") + 9);
    plot.yLabel = "distance in " + plot.title.substr(0, plot.title.rfind(" against "));
  }
  if (!first.worst.empty()) {
    plot.highlight.assign(first.distances.size(), 0);
    std::vector<bool> worst;
    for (uint32_t L : first.worst) {
      if (worst.size() <= L) worst.resize(L + 1, false);
      worst[L] = true;
    }
    const auto marked = [&](uint32_t L) { return L < worst.size() && worst[L]; };
    // Walks the pairs in the order of the distances: (1,0), (2,0), (2,1), (3,0) and so on. With
    // four languages and language 2 marked, places 1, 2 and 5 are set.
    for (uint32_t i = 1, k = 0; k < first.distances.size(); ++i) {
      for (uint32_t j = 0; j < i && k < first.distances.size(); ++j, ++k) {
        plot.highlight[k] = marked(i) || marked(j);
      }
    }
    plot.highlightNote = "red: the pairs of the languages with the most discordant pairs of pairs:";
    for (std::size_t k = 0; k < first.worstNames.size(); ++k) {
      plot.highlightNote += (k == 0 ? " " : ", ") + readers::quoted(first.worstNames[k]);
    }
  }
  plot.tree = first.distances;
  plot.matrix = matrixDistances;
  plot.observed = first.observed;
  plot.statistic = first.statistic;
  plot.values = first.values;
  const bool gamma = first.statistic == "GAMMA";
  // Left unset for GAMMA, so that marked() falls back to observed.GAMMA.
  if (!gamma) plot.observedValue = first.observedValue;
  if (gammas.size() > 1) {
    plot.histogramTitle = first.statistic + " over " + std::to_string(gammas.size()) + " trees";
    for (float g : gammas) {
      if (!std::isnan(g)) definedGammas.push_back(g);
    }
    plot.histogram = definedGammas;
    // With no defined value there is no summary, and the panel is drawn without marks.
    if (!definedGammas.empty()) plot.summary = summarize(definedGammas);
  } else if (settings.permutations > 0) {
    plot.histogramTitle =
        first.statistic + " of " + std::to_string(settings.permutations) + " permutations";
    plot.histogram = first.nullGamma;
    // An undefined observed value has no place on the axis, so no line is asked for.
    plot.markObserved = gamma ? first.observed.gammaDefined() : !std::isnan(first.observedValue);
    plot.twoSided = settings.alternative == Alternative::kTwoSided;
    // Despite its name, pGamma is printed as the p of whichever statistic the histogram shows.
    plot.footnote = "p(" + first.statistic + ") " +
                    (first.pGamma ? shortest(*first.pGamma) : std::string("undefined")) + " (" +
                    alternativeName(settings.alternative) + ")";
  }
  return plotSvg(plot);
}

}  // namespace treeagree::stats
