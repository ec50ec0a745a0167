// The count of engine.h taken apart: for every pair, its concordant and
// discordant pairs of pairs, and for every language, those of the pairs of
// pairs both of whose pairs hold it. A language's pairs of pairs are those
// of its pairs less the ones both of whose pairs hold it (counted from each
// of them), so these two give every language's counts (which languages a
// tree misplaces) with the classification of the count itself.
//
// Both come from the count's sorted passes: each pair's pairs of pairs
// ordered alike and oppositely from one pass over the tree order with a
// Fenwick tree of the matrix ranks (those before it, and by difference
// those after it); the band from the same windows as the count's (set 1 in
// the tree order, set 2 in the matrix order; engine.h), each pair of pairs
// found there told to both of its places (the window's places lie side by
// side, so the later place's share is added along the window). A
// language's own pairs of pairs are those of its row of the two series (its
// n - 1 pairs), whose tree and matrix orders are those of the whole series
// dealt out row by row, counted the same way; or, for fewer languages,
// every pair of pairs of the row enumerated.
#ifndef TREEAGREE_LIB_ENGINE_PAIR_COUNTS_H_
#define TREEAGREE_LIB_ENGINE_PAIR_COUNTS_H_

#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "engine/enumeration.h"
#include "engine/sorted_side.h"

namespace treeagree::engine {

struct EachPairCounts {
  // Per pair, in pair order: its concordant and discordant pairs of pairs.
  std::vector<int64_t> concordant, discordant;
  // Per language: the pairs of pairs (L, x), (L, y) of its own row.
  std::vector<PairCounts> row;
};

// The counts of the tree against the matrix as it stands (the observed
// pairing; finite values whose products stay in the single-precision range,
// as the count needs). Summed over the pairs they are twice the count's.
// Sides made with 0 languages hold any two series of one length: then every
// entry's counts, and no rows.
// The band is taken the way the count takes it (bandWay), or as
// `bucketing` says (CountScratch::setBucketing; the tests run every way).
// With vectorLoops false the portable loops count (for the tests).
// The rows of sides of up to `enumeratedRows` languages are enumerated
// pair of pairs by pair of pairs (the core's kernels: n - 1 choose 2 a
// row, fewer steps than sorting each row where n is small against the
// pairs), larger ones counted from their sorted orders as the whole series
// is (the tests run both).
inline constexpr uint32_t kEnumeratedRows = 2048;
EachPairCounts countEachPair(
    const TreeSide& tree, const MatrixSide& matrix, bool vectorLoops = true,
    CountScratch::Bucketing bucketing = CountScratch::Bucketing::kLargeWindows,
    uint32_t enumeratedRows = kEnumeratedRows);

}  // namespace treeagree::engine

#endif  // TREEAGREE_LIB_ENGINE_PAIR_COUNTS_H_
