// --languages FILE: which languages the tree misplaces. For each language,
// the pairs of pairs that involve it (one of their two language pairs holds
// it) classified as treeagree classifies them (engine.h: concordant,
// discordant, tied in the 0.0001 band or by an equal value), and its share
// of all the discordant pairs of pairs; the worst first.
//
// Counted by the engine from the sorted passes of its count
// (engine/pair_counts.h): every pair's concordant and discordant pairs of
// pairs, and those of each language's own row; a language's are the sum over
// its pairs less its row's (the pairs of pairs both of whose pairs hold it,
// counted from each).
#ifndef TREEAGREE_TOOLS_STATS_DISAGREEMENT_H_
#define TREEAGREE_TOOLS_STATS_DISAGREEMENT_H_

#include <cstdint>
#include <span>
#include <vector>

#include "engine/sorted_side.h"

namespace treeagree::stats {

// Per entry of two series of one length (any entries, not only a matrix's
// pairs), its concordant and discordant pairs of pairs.
struct PairClassCounts {
  std::vector<int64_t> concordant, discordant;
};
PairClassCounts pairClassCounts(std::span<const float> tree, std::span<const float> matrix);

struct LanguageAgreement {
  uint32_t language = 0;  // in the matrix's order, from 0
  int64_t pairsOfPairs = 0, concordant = 0, discordant = 0;
  int64_t tied() const { return pairsOfPairs - concordant - discordant; }
};

// Sorts worst first: the most discordant pairs of pairs, then the fewest
// concordant ones, then the matrix's order.
void sortWorstFirst(std::vector<LanguageAgreement>& languages);

// Every language's counts, sorted worst first (sortWorstFirst).
std::vector<LanguageAgreement> languageAgreement(const engine::TreeSide& tree,
                                                 const engine::MatrixSide& matrix);
// The same, the sides prepared here.
std::vector<LanguageAgreement> languageAgreement(uint32_t languages, std::span<const float> tree,
                                                 std::span<const float> matrix);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_DISAGREEMENT_H_
