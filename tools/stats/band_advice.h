// treeagree-stats' share of treeagree-prep's tie-band warning (engine/
// tie_band.h): how many pairs of pairs of a tree the band ties, and the
// scales that would leave fewer, counted by the engine on the scaled series.
#ifndef TREEAGREE_TOOLS_STATS_BAND_ADVICE_H_
#define TREEAGREE_TOOLS_STATS_BAND_ADVICE_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "statistics.h"

namespace treeagree::stats {

// The pairs of pairs tied by the band alone (neither change zero), for a
// tree of `observed` counts; 0 without the sort that finds the ties of
// equal values when the untied ones leave too few for a warning.
int64_t tiedByBand(std::span<const float> tree, std::span<const float> matrix,
                   const Agreement& observed);

// The warning for a tree whose band ties too many (engine::bandTiesTooMany),
// with the smallest scales of the trials that help, counted on the tree's
// or the matrix's series multiplied by a power of ten, one series at a time
// (the run's own scales `matrixPower` and `treePower` added in the advice),
// each count on
// `threads` threads. Above kMaxAdvicePairs pairs the trials are not run and
// the warning names the options that help.
inline constexpr std::size_t kMaxAdvicePairs = 2000000;  // about 2,000 languages
std::string bandWarningFor(std::span<const float> tree, std::span<const float> matrix,
                           int64_t band, uint64_t pairsOfPairs, int64_t matrixPower,
                           int64_t treePower, unsigned threads);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_BAND_ADVICE_H_
