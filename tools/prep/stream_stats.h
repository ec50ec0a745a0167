// The statistics treeagree computes for a stream, computed here with
// treeagree's own reader, parser, pair series and agreement, so that the
// numbers are exactly the ones treeagree will report; and how the pairs of
// pairs it does not count split into ties of the band and true ties.
#ifndef TREEAGREE_TOOLS_PREP_STREAM_STATS_H_
#define TREEAGREE_TOOLS_PREP_STREAM_STATS_H_

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "agreement/agreement.h"

namespace treeagree::prep {

struct StreamStatistics {
  AgreementResult result;  // NPR, NER, GAMMA, TAU as treeagree reports them
  int64_t pairsOfPairs = 0;
  int64_t untied = 0;          // NPR
  int64_t tiedByEquality = 0;  // one of the two changes is zero
  // Tied only because the product of the two changes lies within treeagree's
  // absolute band of 0.0001 around zero, although neither change is zero:
  // the mark of distances too small for the band.
  int64_t tiedByBand = 0;
  // Untied pairs of pairs whose two path lengths are the same but for
  // treeagree's rounding of them: it reads each length and sums each path in
  // single precision, so two paths of (nearly) equal length may differ in
  // their last bits, and once the values are large enough for such a
  // difference times a change of the matrix to leave the band, rounding
  // orders the pair of pairs. Left 0 without `pathLengths`.
  int64_t orderedByRounding = 0;
};

// Runs treeagree's reading and statistics on `stream` in this process;
// nothing when treeagree would end the run with a failure (a product beyond
// single precision, or a stream it cannot read). Not for concurrent use:
// treeagree's steps run on the one installed platform.
//
// `pathLengths`, when given, holds the path length of every pair of the
// stream in its pair order ((2,1), (3,1), (3,2), ...), summed far more
// precisely than treeagree does (in double precision from the lengths as
// written).
std::optional<StreamStatistics> streamStatistics(
    std::string_view stream, const std::vector<double>* pathLengths = nullptr);

}  // namespace treeagree::prep

#endif  // TREEAGREE_TOOLS_PREP_STREAM_STATS_H_
