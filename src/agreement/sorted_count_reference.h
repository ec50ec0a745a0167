// The sorted count: the agreement statistics of a pair series from sorts of
// its two series (Knight's count of signs), with only the pairs of pairs
// near the tie band enumerated. A second, independent way to the bits of
// the enumeration, kept beside the literal reference: the tests, benchmarks
// and fuzzer hold the enumeration kernels and the counting engine against
// it. No executable runs it.
#ifndef TREEAGREE_SRC_AGREEMENT_SORTED_COUNT_REFERENCE_H_
#define TREEAGREE_SRC_AGREEMENT_SORTED_COUNT_REFERENCE_H_

#include <cstdint>
#include <optional>

#include "agreement/agreement.h"
#include "agreement/agreement_kernels.h"
#include "tree/pair_series.h"

namespace treeagree {

// The result of computeAgreement, bit for bit, by the sorted count where it
// applies and is faster; otherwise (non-finite entries, a possible
// overflow, fewer than 700 entries, too many pairs of pairs near the band)
// by the fastest enumeration kernel of this machine. A product that
// overflows single precision ends the run (M6104), as in computeAgreement.
AgreementResult computeAgreementSorted(const PairSeries& pairs);

namespace agreement {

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

#endif  // TREEAGREE_SRC_AGREEMENT_SORTED_COUNT_REFERENCE_H_
