#include "correlogram.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <memory>
#include <numeric>

#include "missing.h"

namespace treeagree::stats {

std::vector<std::optional<double>> holm(const std::vector<std::optional<double>>& p) {
  std::vector<std::size_t> given;
  for (std::size_t k = 0; k < p.size(); ++k) {
    if (p[k]) given.push_back(k);
  }
  // In ascending order of p (ties in their order, as R's order()), each
  // (n - i + 1) p, the running maximum, at most 1.
  std::stable_sort(given.begin(), given.end(),
                   [&](std::size_t a, std::size_t b) { return *p[a] < *p[b]; });
  std::vector<std::optional<double>> out(p.size());
  double running = 0;
  const std::size_t n = given.size();
  for (std::size_t i = 0; i < n; ++i) {
    running = std::max(running, static_cast<double>(n - i) * *p[given[i]]);
    out[given[i]] = std::min(1.0, running);
  }
  return out;
}

std::vector<CorrelogramClass> correlogram(
    uint32_t languages, std::span<const double> second, std::span<const double> first,
    uint32_t classes, const std::vector<Method>& methods, uint64_t permutations,
    const std::function<void(uint64_t k, std::vector<uint32_t>& order)>& permutation,
    const std::function<void(uint64_t count, const std::function<void(uint64_t)>& body)>&
        forEach,
    std::span<const uint8_t> secondMissing, std::span<const uint8_t> firstMissing) {
  std::vector<CorrelogramClass> out(classes);
  for (CorrelogramClass& c : out) {
    c.value.assign(methods.size(), NAN);
    c.p.assign(methods.size(), std::nullopt);
    c.pHolm.assign(methods.size(), std::nullopt);
  }
  const auto present = [&](std::size_t k) { return secondMissing.empty() || !secondMissing[k]; };
  std::vector<double> values;
  for (std::size_t k = 0; k < second.size(); ++k) {
    if (present(k)) values.push_back(second[k]);
  }
  // No pair: every class is empty and untested.
  if (values.empty() || classes == 0) return out;
  const bool gaps = !secondMissing.empty() || !firstMissing.empty();
  // vegan's break points: equal widths from the least value to the
  // greatest, the first lowered by the machine epsilon so that the least
  // value falls in the first class; a value belongs to the first class
  // whose upper break is at least it.
  const double start = *std::min_element(values.begin(), values.end());
  const double end = *std::max_element(values.begin(), values.end());
  const double width = (end - start) / classes;
  std::vector<double> breaks(classes + 1);
  for (uint32_t i = 0; i < classes; ++i) breaks[i] = start + width * i;
  breaks[classes] = end;
  breaks[0] -= DBL_EPSILON;
  // A missing value is in no class.
  std::vector<uint32_t> classOf(second.size(), classes);
  for (std::size_t k = 0; k < second.size(); ++k) {
    if (!present(k)) continue;
    classOf[k] = static_cast<uint32_t>(
        std::lower_bound(breaks.begin() + 1, breaks.end(), second[k]) - (breaks.begin() + 1));
  }
  // The languages with a pair in each class.
  std::vector<std::vector<bool>> reached(classes, std::vector<bool>(languages, false));
  for (uint32_t i = 1, k = 0; i < languages; ++i) {
    for (uint32_t j = 0; j < i; ++j, ++k) {
      if (classOf[k] < classes) reached[classOf[k]][i] = reached[classOf[k]][j] = true;
    }
  }
  std::vector<std::unique_ptr<MethodSide>> sides(classes);
  // With gaps: each class's indicator keeps the second series' gaps.
  std::vector<std::vector<double>> indicators(gaps ? classes : 0);
  std::vector<std::unique_ptr<CompleteSide>> gapped(classes);
  for (uint32_t c = 0; c < classes; ++c) {
    CorrelogramClass& cl = out[c];
    cl.from = breaks[c];
    cl.to = breaks[c + 1];
    cl.middle = breaks[c] + 0.5 * (breaks[c + 1] - breaks[c]);
    cl.pairs = static_cast<uint64_t>(std::count(classOf.begin(), classOf.end(), c));
    const bool everyone = std::all_of(reached[c].begin(), reached[c].end(), [](bool b) { return b; });
    cl.tested = cl.pairs > 0 && (c + 1 <= classes / 2 || everyone);
    cl.value.assign(methods.size(), NAN);
    cl.p.assign(methods.size(), std::nullopt);
    if (!cl.tested) continue;
    std::vector<double> indicator(second.size());
    for (std::size_t k = 0; k < second.size(); ++k) indicator[k] = classOf[k] == c ? 1.0 : 0.0;
    if (gaps) {
      indicators[c] = std::move(indicator);
      gapped[c] = std::make_unique<CompleteSide>(
          languages, SeriesWithGaps{{}, indicators[c], secondMissing},
          SeriesWithGaps{{}, first, firstMissing}, false, methods);
    } else {
      sides[c] = std::make_unique<MethodSide>(languages, indicator, first);
    }
  }
  // Class c's value of every method under `order` (empty: observed).
  const auto classValues = [&](uint32_t c, std::span<const uint32_t> order, MethodScratch& local,
                               CompleteScratch& completeLocal, std::vector<double>& into) {
    into.clear();
    if (gapped[c]) {
      into = gapped[c]->evaluate(completeLocal, order).exact;
      return;
    }
    for (Method method : methods) into.push_back(sides[c]->value(method, local, order));
  };
  // Observed correlations, then the permutations' tallies in the direction
  // of each one's sign.
  MethodScratch scratch;
  CompleteScratch completeScratch;
  std::vector<std::vector<double>> observed(classes, std::vector<double>(methods.size(), NAN));
  for (uint32_t c = 0; c < classes; ++c) {
    if (!sides[c] && !gapped[c]) continue;
    classValues(c, {}, scratch, completeScratch, observed[c]);
  }
  const std::size_t cells = classes * methods.size();
  const auto tally = std::make_unique<std::atomic<uint64_t>[]>(cells);
  forEach(permutations, [&](uint64_t k) {
    thread_local MethodScratch local;
    thread_local CompleteScratch completeLocal;
    thread_local std::vector<double> values;
    std::vector<uint32_t> order(languages);
    permutation(k + 1, order);
    for (uint32_t c = 0; c < classes; ++c) {
      if (!sides[c] && !gapped[c]) continue;
      classValues(c, order, local, completeLocal, values);
      for (std::size_t m = 0; m < methods.size(); ++m) {
        const double r = values[m];
        const double o = observed[c][m];
        if (std::isnan(r) || (o < 0 ? r <= o : r >= o)) ++tally[c * methods.size() + m];
      }
    }
  });
  for (uint32_t c = 0; c < classes; ++c) {
    for (std::size_t m = 0; m < methods.size(); ++m) {
      const double o = observed[c][m];
      if (std::isnan(o)) continue;
      out[c].value[m] = -o;
      if (permutations > 0) {
        out[c].p[m] = static_cast<double>(tally[c * methods.size() + m] + 1) /
                      static_cast<double>(permutations + 1);
      }
    }
  }
  // Holm's correction, progressive: class j's over the p-values up to j.
  for (std::size_t m = 0; m < methods.size(); ++m) {
    std::vector<std::optional<double>> ps;
    for (uint32_t c = 0; c < classes; ++c) {
      ps.push_back(out[c].p[m]);
      out[c].pHolm.resize(methods.size());
      out[c].pHolm[m] = holm(ps).back();
    }
  }
  return out;
}

}  // namespace treeagree::stats
