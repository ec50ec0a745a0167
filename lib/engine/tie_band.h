// How the pairs of pairs that treeagree does not count split into ties of
// equal values and ties of its absolute band of 0.0001 (a product of the two
// changes within it although neither change is zero: distances too small
// for the band), and the warning with the scales that would help, as both
// treeagree-prep and treeagree-stats give it.
#ifndef TREEAGREE_LIB_ENGINE_TIE_BAND_H_
#define TREEAGREE_LIB_ENGINE_TIE_BAND_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace treeagree::engine {

// The pairs of pairs tied because the two tree distances are equal or the
// two matrix distances are (entries in pair order, one series each).
int64_t pairsOfPairsTiedByEquality(std::span<const float> tree, std::span<const float> matrix);

// The untied pairs of pairs whose two path lengths are the same but for the
// rounding of the single-precision sums: once the values are large enough
// for such a difference times a change of the matrix to leave the band,
// rounding orders pairs of pairs that the tree does not. `precise` holds
// the path lengths summed far more precisely (exactly, or in double
// precision from the lengths as written), `single` the single-precision
// sums, both in pair order. Sorted by the precise length, two neighbours
// belong to one group when they differ by no more than the rounding errors
// of their two sums (each its single value minus the precise one);
// `untiedAmong` counts the untied pairs of pairs among the members of a
// group (pair indices, in that order), and the counts are added.
int64_t orderedByRounding(
    std::span<const double> precise, std::span<const float> single,
    const std::function<int64_t(std::span<const std::size_t>)>& untiedAmong);

// More than this share of the pairs of pairs tied by the band alone is
// warned of.
inline constexpr int64_t kBandShareWarnPercent = 25;
bool bandTiesTooMany(int64_t tiedByBand, int64_t pairsOfPairs);

// The ties the band leaves with the matrix scaled by 10^matrix and the tree
// by 10^tree more than the run's own scales.
struct BandTrial {
  int64_t matrix;
  int64_t tree;
  int64_t band;
};
// The powers of ten tried for each series: 1 to 10000.
inline constexpr int64_t kBandTrialPowers = 4;

// Of the trials that leave the band within 1 % of the pairs of pairs of the
// fewest ties any leaves, the smallest change (the first such trial of
// `trials` among equal changes): "with --scale-tree 10000, 12 would be"; ""
// when none helps. `matrixPower` and `treePower` are the run's own scales.
// `allowed`, when given, says whether a trial may be suggested at all (those
// it refuses count for nothing); it is asked only about the trials that
// could be chosen, at most once each, so that a costly test runs on few.
std::string bandAdvice(const std::vector<BandTrial>& trials, int64_t tiedByBand,
                       int64_t pairsOfPairs, int64_t matrixPower, int64_t treePower,
                       const std::function<bool(const BandTrial&)>& allowed = {});

// The warning: how many pairs of pairs the band ties, what it means, and
// the advice when there is one.
std::string bandWarning(int64_t tiedByBand, int64_t pairsOfPairs, const std::string& advice);

// 10^power as an option's value: "10000", "0.01".
std::string powerText(int64_t power);

}  // namespace treeagree::engine

#endif  // TREEAGREE_LIB_ENGINE_TIE_BAND_H_
