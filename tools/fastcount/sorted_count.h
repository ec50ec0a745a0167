// The sorted count: the agreement statistics of a pair series from sorts of
// its two series (Knight's count of signs), with only the pairs of pairs
// near the tie band enumerated. Gives the bits of the enumeration several
// times faster on large series; the counting engine for analyses that
// compute the statistics many times over.
#ifndef TREEAGREE_TOOLS_FASTCOUNT_SORTED_COUNT_H_
#define TREEAGREE_TOOLS_FASTCOUNT_SORTED_COUNT_H_

#include <cstdint>
#include <optional>

#include "stats/agreement.h"
#include "stats/agreement_kernels.h"
#include "tree/pair_series.h"

namespace treeagree {

// The result of computeAgreement, bit for bit, by the sorted count where it
// applies and is faster; otherwise (non-finite entries, a possible
// overflow, fewer than 700 entries, too many pairs of pairs near the band)
// by the fastest enumeration kernel of this machine. A product that
// overflows single precision ends the run (M6104), as in computeAgreement.
AgreementResult computeAgreementSorted(const PairSeries& pairs);

namespace agreement {

// The window widths of the sorted count (sorted_count.cc): the floats
// nearest 0.0099 and 0.0101011, whose product reaches kUpperEdge. Floats,
// so that differences of entries can equal them exactly (the tests pin the
// windows' ends so).
inline constexpr double kWindowNarrow = 0x1.446738p-7;
inline constexpr double kWindowWide = 0x1.4afe2cp-7;
static_assert(kWindowNarrow * kWindowWide >= kUpperEdge);

// Counts from sorts of the entries, enumerating only the pairs of pairs that
// may lie in the tie band. Empty when the series or the floating-point
// environment rule the method out (a non-finite entry,
// Mode::kExactWithOverflowTest, a control word other than the default), or
// when its windows hold more than maxWindowPairs pairs of pairs. Reads only
// entries 1 to n of the series (no alignment or padding needed). Without
// vectorLoops it counts the windows with the portable loops even where
// AVX2 would run (for the tests).
std::optional<Counts> sortedCounts(const Series& series, Mode mode, int64_t maxWindowPairs,
                                   bool vectorLoops = true);

// sortedCounts where it is faster than the enumeration (by the size of the
// series and the pairs of pairs in its windows), else empty. It too reads
// only entries 1 to n, so it runs on the series in place, without the
// aligned copy that the enumerating kernels read.
std::optional<Counts> sortedCountsIfFaster(const Series& series, Mode mode);

}  // namespace agreement
}  // namespace treeagree

#endif  // TREEAGREE_TOOLS_FASTCOUNT_SORTED_COUNT_H_
