// treeagree-stats' share of treeagree-prep's tie-band warning (engine/
// tie_band.h): how many pairs of pairs of a tree the band ties, and the
// scales that would leave fewer, each counted on the two series a rerun with
// those scales would compare.
#ifndef TREEAGREE_TOOLS_STATS_BAND_ADVICE_H_
#define TREEAGREE_TOOLS_STATS_BAND_ADVICE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "distances.h"
#include "readers/matrix.h"
#include "readers/source.h"
#include "statistics.h"

namespace treeagree::stats {

// The pairs of pairs tied by the band alone (neither change zero), for a
// tree of `observed` counts; 0 without the sort that finds the ties of
// equal values when the untied ones leave too few for a warning. With
// --missing pairwise, `missing` marks the pairs left out (1 each): the
// observed counts are over the complete pairs alone, and so must be the
// ties of equal values taken from them.
int64_t tiedByBand(std::span<const float> tree, std::span<const float> matrix,
                   const Agreement& observed, std::span<const uint8_t> missing = {});

// What a rerun at other scales starts from: the tree's branches and the
// matrix file as this run compared them (its own scales, --prune and the
// length options applied). Without them (a treeagree stream, whose values
// are treeagree's floats, or a matrix with pairs left out by --missing
// pairwise) no trial is counted.
struct RerunInputs {
  const TreeBranches* tree = nullptr;
  const readers::Matrix* matrix = nullptr;
  const readers::SourceText* matrixSource = nullptr;
  bool stream = false;  // the scales are then treeagree-prep's
};

// The untied pairs of pairs whose two tree distances have the same exact
// path length (exact_values.h) but for the single-precision sums:
// orders that rounding makes and the tree does not hold. `exactTree` is
// the exact series, `tree` and `matrix` the single-precision ones (pair
// order); the counts run on `scratch`.
int64_t orderedByRounding(std::span<const double> exactTree, std::span<const float> tree,
                          std::span<const float> matrix, CountScratch& scratch);

// The warning for a tree whose band ties too many (engine::bandTiesTooMany),
// with the smallest scales of the trials that help. Every power of ten from
// 1 to 10000 of each series, alone and together, is a trial: the matrix's
// values and the tree's distances recomputed from the decimals as a rerun
// with those scales (the run's own `matrixPower` and `treePower` added)
// computes them, each count on `threads` threads. A trial whose rerun would
// fail, or under which rounding orders more pairs of pairs
// (orderedByRounding) than at the run's own scales, is no fix and is not
// suggested. Above kMaxAdvicePairs pairs, or without `rerun`'s inputs, the
// trials are not run and the warning names the options that help.
inline constexpr std::size_t kMaxAdvicePairs = 2000000;  // about 2,000 languages
std::string bandWarningFor(std::span<const float> tree, std::span<const float> matrix,
                           int64_t band, uint64_t pairsOfPairs, const RerunInputs& rerun,
                           int64_t matrixPower, int64_t treePower, unsigned threads);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_BAND_ADVICE_H_
