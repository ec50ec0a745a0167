/*
 * Counts ties by sorting and walking groups of neighbours, and turns such counts into the text of
 * a warning. Equality ties come from groups of equal entries, and rounding ties from chains of
 * nearly equal precise sums, whose members go to the caller's counter. The advice picks one trial
 * scaling out of the caller's list and returns it as a phrase, which the warning appends unless it
 * is empty.
 */
#include "engine/tie_band.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace treeagree::engine {
namespace {

// The pairs of pairs whose two entries are equal in `values` (floats, or
// pairs of them): the sizes of the groups of equal entries, two by two.
template <typename Value>
int64_t equalPairs(std::vector<Value> values) {
  // Equal entries must become neighbours for the walk below; a NaN would break the order that the
  // sort relies on.
  std::sort(values.begin(), values.end());
  int64_t count = 0;
  for (std::size_t b = 0; b < values.size();) {
    std::size_t e = b + 1;
    while (e < values.size() && values[e] == values[b]) ++e;
    const auto group = static_cast<int64_t>(e - b);
    count += group * (group - 1) / 2;
    b = e;
  }
  return count;
}

// Rounds to the nearest whole percent, halves upwards: 1 of 8 gives (100 + 4) / 8 = 13.
std::string percent(int64_t part, int64_t whole) {
  return std::to_string(whole == 0 ? 0 : (part * 100 + whole / 2) / whole).append(" %");
}

}  // namespace

// Pairs of pairs tied in both series are in both of the first two counts, so they are taken off
// once. `matrix` must be at least as long as `tree`, whose length bounds the loop.
int64_t pairsOfPairsTiedByEquality(std::span<const float> tree, std::span<const float> matrix) {
  std::vector<std::pair<float, float>> both;
  both.reserve(tree.size());
  for (std::size_t k = 0; k < tree.size(); ++k) both.emplace_back(tree[k], matrix[k]);
  return equalPairs(std::vector<float>(tree.begin(), tree.end())) +
         equalPairs(std::vector<float>(matrix.begin(), matrix.end())) -
         equalPairs(std::move(both));
}

int64_t orderedByRounding(
    std::span<const double> precise, std::span<const float> single,
    const std::function<int64_t(std::span<const std::size_t>)>& untiedAmong) {
  const std::size_t n = precise.size();
  std::vector<std::size_t> order(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = k;
  std::sort(order.begin(), order.end(),
            [&precise](std::size_t a, std::size_t b) { return precise[a] < precise[b]; });
  auto error = [&](std::size_t k) { return std::abs(static_cast<double>(single[k]) - precise[k]); };
  // The precise sums themselves are good to far better than this.
  constexpr double kSlack = 1e-12;
  int64_t count = 0;
  for (std::size_t b = 0; b < n;) {
    std::size_t e = b + 1;
    while (e < n) {
      const std::size_t p = order[e - 1];
      const std::size_t q = order[e];
      // Only sorted neighbours are compared, so a group grows as a chain and its two ends may lie
      // further apart than their own errors allow.
      if (precise[q] - precise[p] > error(p) + error(q) + kSlack * std::abs(precise[q])) break;
      ++e;
    }
    if (e - b > 1) count += untiedAmong(std::span<const std::size_t>(order).subspan(b, e - b));
    b = e;
  }
  return count;
}

bool bandTiesTooMany(int64_t tiedByBand, int64_t pairsOfPairs) {
  // Multiplied out to stay in integers; exactly 25 % does not warn.
  return tiedByBand * 100 > pairsOfPairs * kBandShareWarnPercent;
}

std::string powerText(int64_t power) {
  std::string text = power >= 0 ? "1" : "0.";
  // For -2 this adds one zero, between "0." and the final 1: "0.01".
  text.append(static_cast<std::size_t>(power >= 0 ? power : -power - 1), '0');
  if (power < 0) text += '1';
  return text;
}

std::string bandAdvice(const std::vector<BandTrial>& trials, int64_t tiedByBand,
                       int64_t pairsOfPairs, int64_t matrixPower, int64_t treePower,
                       const std::function<bool(const BandTrial&)>& allowed) {
  // Empty until a trial is asked about, so both searches below share one answer per trial.
  std::vector<std::optional<bool>> told(trials.size());
  const auto may = [&](std::size_t k) {
    if (!told[k]) told[k] = !allowed || allowed(trials[k]);
    return *told[k];
  };
  // The fewest ties of an allowed trial: the first allowed in the order of
  // their ties.
  std::vector<std::size_t> byTies(trials.size());
  for (std::size_t k = 0; k < trials.size(); ++k) byTies[k] = k;
  std::stable_sort(byTies.begin(), byTies.end(), [&trials](std::size_t a, std::size_t b) {
    return trials[a].band < trials[b].band;
  });
  int64_t fewest = tiedByBand;
  for (std::size_t k : byTies) {
    if (trials[k].band >= fewest) break;
    if (may(k)) {
      fewest = trials[k].band;
      break;
    }
  }
  // Of those near it, the first allowed in the order of their changes.
  std::vector<std::size_t> near;
  for (std::size_t k = 0; k < trials.size(); ++k) {
    const BandTrial& c = trials[k];
    // With 1000 pairs of pairs and a fewest of 22, 30 ties stay (800 <= 1000) and 40 do not
    // (1800). Refused trials below the fewest pass too, but their remembered answer rules them out
    // later.
    if ((c.band - fewest) * 100 <= pairsOfPairs && c.band < tiedByBand) near.push_back(k);
  }
  std::stable_sort(near.begin(), near.end(), [&trials](std::size_t a, std::size_t b) {
    return trials[a].matrix + trials[a].tree < trials[b].matrix + trials[b].tree;
  });
  std::optional<BandTrial> best;
  for (std::size_t k : near) {
    if (may(k)) {
      best = trials[k];
      break;
    }
  }
  if (!best) return "";
  // Appended piece by piece: GCC 12 warns of a false overlap in chains of +.
  std::string advice = "with";
  if (best->matrix != 0) {
    // The trial's power is added to the run's own, so the option replaces the present scale: -2
    // and a trial of 4 give 100.
    advice.append(" --scale-matrix ").append(powerText(matrixPower + best->matrix));
  }
  if (best->tree != 0) advice.append(" --scale-tree ").append(powerText(treePower + best->tree));
  advice.append(", ").append(std::to_string(best->band)).append(" would be");
  return advice;
}

std::string bandWarning(int64_t tiedByBand, int64_t pairsOfPairs, const std::string& advice) {
  std::string text = std::to_string(tiedByBand);
  text.append(" of the ").append(std::to_string(pairsOfPairs)).append(" pairs of pairs (");
  text.append(percent(tiedByBand, pairsOfPairs));
  text.append(
      ") are tied only by treeagree's band (a product of the two changes within 0.0001 of "
      "zero, although neither change is zero): the distances are too small for it, and GAMMA "
      "and TAU say little");
  if (!advice.empty()) text.append("; ").append(advice);
  return text;
}

}  // namespace treeagree::engine
