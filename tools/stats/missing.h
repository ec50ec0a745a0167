// --missing pairwise: the pairs without a distance (in the matrix, or in
// the --versus matrix) left out of every statistic, as R's na.rm = TRUE and
// cor(use = "complete.obs") do. A permutation moves the matrix's missing
// pairs with its languages, so each permutation's statistics are those of
// the pairs whose two values are both there under it.
//
// completeCase is the definition: the complete pairs gathered anew and
// counted as a series of their own (GAMMA and TAU from the per-pair counts
// of disagreement.h, the correlations from a MethodSide of them). It sorts
// at every permutation; CompleteSide gives the same values, bit for bit,
// from what one tree prepares once:
//
// - GAMMA and TAU: the engine counts the whole series with every missing
//   value replaced by a stand-in far below the present ones (the matrix's
//   by at least 4 t / g, g the smallest change between two unequal tree
//   values, and at least 1; the tree's likewise). Every pair of pairs with
//   a missing value is then classed by the order of the other series alone
//   (or wholly concordant or discordant, or tied by an equal stand-in),
//   never in the band, so its share of the engine's counts comes from one
//   pass over each sorted side and is taken off. The engine's own
//   permutation of the matrix moves the stand-ins with the languages.
// - The methods of the exact values: both series sorted once; a
//   permutation keeps the complete pairs of the sorted orders (their order
//   among themselves is the order of the complete pairs alone), which gives
//   the ranks and runs a MethodSide of them would find, and recomputes the
//   means and sums over them in pair order, as that MethodSide does.
#ifndef TREEAGREE_TOOLS_STATS_MISSING_H_
#define TREEAGREE_TOOLS_STATS_MISSING_H_

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/engine.h"
#include "disagreement.h"
#include "methods.h"
#include "statistics.h"

namespace treeagree::stats {

struct SeriesWithGaps {
  std::span<const float> single;   // as the engine counts them, in pair order
  std::span<const double> exact;   // as the correlations read them
  std::span<const uint8_t> missing;  // 1 for a pair without a value; empty: none
};

struct CompleteCase {
  Agreement counts;           // GAMMA and TAU of the complete pairs
  std::vector<double> exact;  // the methods' values, NaN undefined
  uint64_t pairs = 0;         // the complete pairs
};

// The statistics of the tree's language i against the matrix's language
// permutation[i] (the identity when empty) over the pairs both have.
CompleteCase completeCase(uint32_t languages, const SeriesWithGaps& tree,
                          const SeriesWithGaps& matrix, bool counts,
                          const std::vector<Method>& methods, MethodScratch& scratch,
                          std::span<const uint32_t> permutation = {});

// With --control: the partial statistics (partialAgreement, and
// partialCorrelation for each method) of the tree and the matrix given the
// control, over the pairs all three have under the permutation, each of
// the three pairwise statistics computed as completeCase computes one, from
// the complete pairs gathered anew at every permutation.
CompleteCase completePartial(uint32_t languages, const SeriesWithGaps& tree,
                             const SeriesWithGaps& matrix, const SeriesWithGaps& control,
                             bool counts, const std::vector<Method>& methods,
                             MethodScratch& scratch, std::span<const uint32_t> permutation = {});

// --languages with --missing pairwise: each language's pairs of pairs of
// the observed pairing (one of whose pairs holds it) over the complete pairs
// only, a pair left out where `tree`, `matrix` or `control` (empty: none)
// lacks it; worst first (disagreement.h). A language's counts are the sum of
// its complete pairs' counts among all complete pairs, less those of the
// pairs of pairs both of whose pairs hold it (its row's complete pairs
// counted as a series of their own).
std::vector<LanguageAgreement> completeLanguageAgreement(uint32_t languages,
                                                         const SeriesWithGaps& tree,
                                                         const SeriesWithGaps& matrix,
                                                         std::span<const uint8_t> control = {});

// What CompleteSide::evaluate uses, kept from permutation to permutation by
// each thread.
struct CompleteScratch {
  engine::CountScratch count;
  MethodScratch methods;
  std::vector<uint8_t> kind;       // per tree pair: complete, or which value it lacks
  std::vector<uint32_t> inverse;   // the matrix's language to the tree's
  std::vector<uint32_t> place;     // per tree pair, its place among the complete pairs
  std::vector<double> tree, matrix, treeRank, matrixRank, treeCentered, matrixCentered;
  std::vector<uint32_t> runStart;
};

// One tree's series against the matrix's, both with gaps, prepared for
// every permutation; completeCase's values, bit for bit.
class CompleteSide {
 public:
  CompleteSide(uint32_t languages, const SeriesWithGaps& tree, const SeriesWithGaps& matrix,
               bool counts, const std::vector<Method>& methods);
  ~CompleteSide();
  CompleteCase evaluate(CompleteScratch& scratch, std::span<const uint32_t> permutation = {}) const;

 private:
  // Fills scratch.kind and scratch.inverse; the number of pairs of each kind.
  void classify(CompleteScratch& scratch, std::span<const uint32_t> permutation,
                uint64_t (&kinds)[4]) const;
  engine::PairCounts completeCounts(CompleteScratch& scratch, std::span<const uint32_t> permutation,
                                    const uint64_t (&kinds)[4]) const;
  void exactValues(CompleteScratch& scratch, std::span<const uint32_t> permutation,
                   uint64_t complete, std::vector<double>& out) const;

  uint32_t languages_;
  SeriesWithGaps tree_, matrix_;
  bool counts_;
  std::vector<Method> methods_;
  // GAMMA and TAU: the series with their stand-ins and the engine's sides
  // of them; without them (a stand-in would take a product past single
  // precision) completeCase counts each permutation.
  std::vector<float> treeStandIn_, matrixStandIn_;
  std::unique_ptr<engine::MatrixSide> matrixSide_;
  std::unique_ptr<engine::TreeSide> treeSide_;
  // The exact values: the tree's present pairs in ascending order and the
  // matrix's likewise, with their languages, and the matrix's dense ranks
  // (from 1, in matrix pair order).
  std::vector<uint32_t> treeOrder_, treeFirst_, treeSecond_;
  std::vector<uint32_t> matrixOrder_, matrixFirst_, matrixSecond_;
  std::vector<double> treeSorted_, matrixSorted_;  // the values in those orders
  std::vector<uint32_t> matrixDenseRank_;
  uint32_t matrixRanks_ = 0;
};

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_MISSING_H_
