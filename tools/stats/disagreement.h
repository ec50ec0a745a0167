// --languages FILE: which languages the tree misplaces. For each language,
// the pairs of pairs that involve it (one of their two language pairs holds
// it) classified as treeagree classifies them (engine.h: concordant,
// discordant, tied in the 0.0001 band or by an equal value), and its share
// of all the discordant pairs of pairs; the worst first.
//
// Counted from sorts rather than by enumerating the n^4 / 8 pairs of pairs:
// every pair's pairs of pairs ordered alike and oppositely come from two
// passes over the tree order with a Fenwick tree of the matrix ranks
// (before it and after it); those in the band are found in the windows of
// the engine's proof (0 < |dT| <= a, or 0 < |dM| <= b and |dT| > a, with
// fl(a b) at least the band's edge) and taken off. A language's count is the
// sum over its pairs less the pairs of pairs both of whose pairs hold it
// (counted twice), which are enumerated: n^3 / 2 products in all.
#ifndef TREEAGREE_TOOLS_STATS_DISAGREEMENT_H_
#define TREEAGREE_TOOLS_STATS_DISAGREEMENT_H_

#include <cstdint>
#include <span>
#include <vector>

namespace treeagree::stats {

// Per pair (in pair order), its concordant and discordant pairs of pairs.
struct PairClassCounts {
  std::vector<int64_t> concordant, discordant;
};
PairClassCounts pairClassCounts(std::span<const float> tree, std::span<const float> matrix);

struct LanguageAgreement {
  uint32_t language = 0;  // in the matrix's order, from 0
  int64_t pairsOfPairs = 0, concordant = 0, discordant = 0;
  int64_t tied() const { return pairsOfPairs - concordant - discordant; }
};

// Every language's counts, sorted worst first: the most discordant pairs of
// pairs, then the fewest concordant ones, then the matrix's order.
std::vector<LanguageAgreement> languageAgreement(uint32_t languages, std::span<const float> tree,
                                                 std::span<const float> matrix);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_DISAGREEMENT_H_
