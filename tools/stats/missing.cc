#include "missing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "agreement/agreement_kernels.h"
#include "disagreement.h"
#include "engine/engine.h"

namespace treeagree::stats {
namespace {

using engine::pairCount;
using engine::pairIndex;

// The values are bit flags: classify ORs the two single gaps, so 1 | 2 gives kBothMissing, and the
// result also indexes the four totals in `kinds`.
enum Kind : uint8_t { kComplete = 0, kMatrixMissing = 1, kTreeMissing = 2, kBothMissing = 3 };

// An empty mask means that the series has no gaps, so it must be tested before indexing.
bool gap(std::span<const uint8_t> missing, uint64_t k) { return !missing.empty() && missing[k]; }

// GAMMA and TAU of two series of complete pairs, by the per-pair counts.
Agreement countsOf(std::span<const float> t, std::span<const float> m) {
  const PairClassCounts perPair = pairClassCounts(t, m);
  engine::PairCounts total;
  for (std::size_t k = 0; k < t.size(); ++k) {
    total.concordant += perPair.concordant[k];
    total.discordant += perPair.discordant[k];
  }
  // The per-pair counts record each pair of pairs at both of its members, so the sums are twice
  // the totals. Three mutually concordant pairs count 2 each, 6 in all, for 3 pairs of pairs.
  total.concordant /= 2;
  total.discordant /= 2;
  return agreementFrom(total, t.size());
}

// `values` with the missing ones replaced by a float whose change to every
// present value is at least `apart` (in double precision, as the engine
// takes changes); false when no float is far enough below them.
bool standIns(std::span<const float> values, std::span<const uint8_t> missing, double apart,
              std::vector<float>& out) {
  float low = std::numeric_limits<float>::infinity();
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (!gap(missing, k)) low = std::min(low, values[k]);
  }
  if (std::isinf(low)) low = 0;  // nothing present: any value serves
  double wanted = static_cast<double>(low) - apart;
  // The negated comparison also turns away a NaN, and the strict bound leaves room for a finite
  // float.
  if (!(wanted > -static_cast<double>(std::numeric_limits<float>::max()))) return false;
  auto standIn = static_cast<float>(wanted);
  while (standIn > -std::numeric_limits<float>::max() &&
         static_cast<double>(low) - static_cast<double>(standIn) < apart) {
    standIn = std::nextafter(standIn, -std::numeric_limits<float>::infinity());
  }
  // The loop also ends at the lowest finite float, where the distance may still be too short.
  if (static_cast<double>(low) - static_cast<double>(standIn) < apart) return false;
  // `out` is written only on success. The gaps share one value, so any two of them are tied in
  // this series.
  out.assign(values.begin(), values.end());
  for (std::size_t k = 0; k < out.size(); ++k) {
    if (gap(missing, k)) out[k] = standIn;
  }
  return true;
}

// How far below the present values a stand-in must lie, so that its
// product with every nonzero change of the other series is at least 4 t:
// 4 t over the other series' smallest change between unequal present
// values, and at least 1 (so that two stand-ins' product is too).
double apartFor(std::span<const float> other, std::span<const uint8_t> missing) {
  std::vector<float> present;
  for (std::size_t k = 0; k < other.size(); ++k) {
    if (!gap(missing, k)) present.push_back(other[k]);
  }
  // Once sorted, the smallest change between unequal values lies between neighbours, so one pass
  // finds it.
  std::sort(present.begin(), present.end());
  double smallest = std::numeric_limits<double>::infinity();
  for (std::size_t k = 1; k < present.size(); ++k) {
    const double change = static_cast<double>(present[k]) - present[k - 1];
    if (change > 0) smallest = std::min(smallest, change);
  }
  // With fewer than two distinct present values `smallest` stays infinite, the quotient is 0 and
  // the result is 1. A smallest change of 0.01 asks for 400 times kUpperEdge.
  return std::max(1.0, 4 * agreement::kUpperEdge / smallest);
}

// The present places of `values` in ascending order, equal values by place.
std::vector<uint32_t> presentAscending(std::span<const double> values,
                                       std::span<const uint8_t> missing) {
  // The entries are pair indices of the full series, not places among the present values. Gaps are
  // dropped before sorting, so whatever `values` holds there is never compared.
  std::vector<uint32_t> order;
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (!gap(missing, k)) order.push_back(static_cast<uint32_t>(k));
  }
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return values[a] < values[b] || (values[a] == values[b] && a < b);
  });
  return order;
}

// Runs of length 0 and 1 give 0, so callers may pass a run that has not begun; a run of 4 gives 6.
int64_t tiedPairs(int64_t run) { return run * (run - 1) / 2; }

}  // namespace

// Works straight from the definition, preparing nothing between calls, which is why evaluate can
// fall back on it for any permutation. Tree values are read at pair k and matrix values at the
// pair the permutation sends k to; a gap at either drops the pair from every statistic.
CompleteCase completeCase(uint32_t n, const SeriesWithGaps& tree, const SeriesWithGaps& matrix,
                          bool counts, const std::vector<Method>& methods,
                          MethodScratch& scratch, std::span<const uint32_t> permutation) {
  std::vector<float> t, m;
  std::vector<double> te, me;
  for (uint32_t i = 1, k = 0; i < n; ++i) {
    for (uint32_t j = 0; j < i; ++j, ++k) {
      const uint64_t from = permutation.empty() ? k : engine::pairIndex(permutation[i], permutation[j]);
      if ((!tree.missing.empty() && tree.missing[k]) ||
          (!matrix.missing.empty() && matrix.missing[from])) {
        continue;
      }
      t.push_back(tree.single[k]);
      m.push_back(matrix.single[from]);
      // The zeros only keep the vectors in step when no exact values were given.
      te.push_back(tree.exact.empty() ? 0.0 : tree.exact[k]);
      me.push_back(matrix.exact.empty() ? 0.0 : matrix.exact[from]);
    }
  }
  CompleteCase out;
  out.pairs = t.size();
  if (counts) out.counts = countsOf(t, m);
  if (!methods.empty()) {
    // The permutation was applied while gathering, so the side gets 0 languages and is asked only
    // for the identity.
    const MethodSide side(0, te, me);
    for (Method method : methods) out.exact.push_back(side.value(method, scratch));
  }
  return out;
}

// A pair missing in any of the three series is dropped from all three correlations, so they rest
// on the same pairs. The control keeps the tree's languages: it is read at k, and only the matrix
// is permuted.
CompleteCase completePartial(uint32_t n, const SeriesWithGaps& tree, const SeriesWithGaps& matrix,
                             const SeriesWithGaps& control, bool counts,
                             const std::vector<Method>& methods, MethodScratch& scratch,
                             std::span<const uint32_t> permutation) {
  std::vector<float> t, m, c;
  std::vector<double> te, me, ce;
  for (uint32_t i = 1, k = 0; i < n; ++i) {
    for (uint32_t j = 0; j < i; ++j, ++k) {
      const uint64_t from = permutation.empty() ? k : pairIndex(permutation[i], permutation[j]);
      if (gap(tree.missing, k) || gap(control.missing, k) || gap(matrix.missing, from)) continue;
      t.push_back(tree.single[k]);
      m.push_back(matrix.single[from]);
      c.push_back(control.single[k]);
      // The exact values are read only when a method needs them, so they may be absent when just
      // the counts are wanted.
      if (!methods.empty()) {
        te.push_back(tree.exact[k]);
        me.push_back(matrix.exact[from]);
        ce.push_back(control.exact[k]);
      }
    }
  }
  CompleteCase out;
  out.pairs = t.size();
  if (counts) out.counts = partialAgreement(countsOf(t, m), countsOf(c, m), countsOf(t, c));
  if (!methods.empty()) {
    const MethodSide treeMatrix(0, te, me), controlMatrix(0, ce, me), treeControl(0, te, ce);
    // The control is the z of partialCorrelation: tree with matrix comes first, then the two
    // correlations that involve the control, whose order does not change the formula.
    for (Method method : methods) {
      out.exact.push_back(partialCorrelation(treeMatrix.value(method, scratch),
                                             controlMatrix.value(method, scratch),
                                             treeControl.value(method, scratch)));
    }
  }
  return out;
}

// For each language, counts the pairs of pairs in which at least one pair holds it. The per-pair
// counts over all complete pairs are computed once and summed over the language's pairs; what that
// counts twice is then taken off using the row alone.
std::vector<LanguageAgreement> completeLanguageAgreement(uint32_t n, const SeriesWithGaps& tree,
                                                         const SeriesWithGaps& matrix,
                                                         std::span<const uint8_t> control) {
  const auto complete = [&](uint64_t k) {
    return !gap(tree.missing, k) && !gap(matrix.missing, k) && !gap(control, k);
  };
  // The complete pairs as one series, and each one's place in it.
  std::vector<float> t, m;
  // -1 marks an incomplete pair; otherwise this is the index into t, m and the counts made from
  // them.
  std::vector<int64_t> place(pairCount(n), -1);
  for (uint64_t k = 0; k < pairCount(n); ++k) {
    if (!complete(k)) continue;
    place[k] = static_cast<int64_t>(t.size());
    t.push_back(tree.single[k]);
    m.push_back(matrix.single[k]);
  }
  const PairClassCounts all = pairClassCounts(t, m);
  const auto N = static_cast<int64_t>(t.size());
  std::vector<LanguageAgreement> out(n);
  std::vector<float> rowTree, rowMatrix;
  for (uint32_t L = 0; L < n; ++L) {
    LanguageAgreement& a = out[L];
    a.language = L;
    rowTree.clear();
    rowMatrix.clear();
    for (uint32_t x = 0; x < n; ++x) {
      if (x == L || place[pairIndex(L, x)] < 0) continue;
      const auto p = static_cast<std::size_t>(place[pairIndex(L, x)]);
      a.concordant += all.concordant[p];
      a.discordant += all.discordant[p];
      rowTree.push_back(t[p]);
      rowMatrix.push_back(m[p]);
    }
    const auto mine = static_cast<int64_t>(rowTree.size());
    // Each of the language's pairs meets N - 1 others, and those among its own pairs are met
    // twice. With four languages and no gaps, N is 6 and mine is 3: 3 * 5 - 3 = 12, which is all
    // 15 less the 3 without L. With no pairs it is 0.
    a.pairsOfPairs = mine * (N - 1) - mine * (mine - 1) / 2;
    // The pairs of pairs both of whose pairs hold L were counted twice, as
    // the row's own counts give each at both of its entries.
    const PairClassCounts row = pairClassCounts(rowTree, rowMatrix);
    int64_t concordant = 0, discordant = 0;
    for (std::size_t p = 0; p < rowTree.size(); ++p) {
      concordant += row.concordant[p];
      discordant += row.discordant[p];
    }
    // The row sums hold each such pair of pairs twice while the excess is one, so half is
    // subtracted.
    a.concordant -= concordant / 2;
    a.discordant -= discordant / 2;
  }
  // Up to here out[L] belongs to language L; afterwards only the `language` field tells whose
  // entry it is.
  sortWorstFirst(out);
  return out;
}

CompleteSide::CompleteSide(uint32_t languages, const SeriesWithGaps& tree,
                           const SeriesWithGaps& matrix, bool counts,
                           const std::vector<Method>& methods)
    : languages_(languages), tree_(tree), matrix_(matrix), counts_(counts), methods_(methods) {
  // Each series' distance is derived from the other's changes, since it is the product of the two
  // changes that must be large enough.
  if (counts &&
      standIns(tree.single, tree.missing, apartFor(matrix.single, matrix.missing), treeStandIn_) &&
      standIns(matrix.single, matrix.missing, apartFor(tree.single, tree.missing),
               matrixStandIn_)) {
    auto matrixSide = std::make_unique<engine::MatrixSide>(languages, matrixStandIn_);
    // The tree side is built from the matrix side, so the matrix side has to exist first. Moving
    // the pointers below leaves both objects where they are.
    auto treeSide = std::make_unique<engine::TreeSide>(languages, treeStandIn_, *matrixSide);
    // Products that may pass single precision are the engine's enumeration,
    // which the stand-ins must not bring in.
    const engine::SortedSide& t = treeSide->sorted();
    const engine::SortedSide& m = matrixSide->sorted();
    if ((t.high - t.low) * (m.high - m.low) < agreement::kOverflowEdge) {
      matrixSide_ = std::move(matrixSide);
      treeSide_ = std::move(treeSide);
    }
  }
  if (methods.empty()) return;
  treeOrder_ = presentAscending(tree.exact, tree.missing);
  matrixOrder_ = presentAscending(matrix.exact, matrix.missing);
  // Tables that turn a pair index back into its two languages, needed because the sorted orders
  // hold indices while a permutation acts on languages.
  std::vector<uint32_t> firstOf(pairCount(languages)), secondOf(pairCount(languages));
  for (uint32_t i = 1, k = 0; i < languages; ++i) {
    for (uint32_t j = 0; j < i; ++j, ++k) {
      firstOf[k] = i;
      secondOf[k] = j;
    }
  }
  for (uint32_t k : treeOrder_) {
    treeFirst_.push_back(firstOf[k]);
    treeSecond_.push_back(secondOf[k]);
    treeSorted_.push_back(tree.exact[k]);
  }
  // Rank 0 stays at the gaps; present values start at 1. Sorted values 0.2, 0.2, 0.5 get ranks 1,
  // 1, 2 and leave matrixRanks_ at 2.
  matrixDenseRank_.assign(matrix.exact.size(), 0);
  for (std::size_t p = 0; p < matrixOrder_.size(); ++p) {
    const uint32_t x = matrixOrder_[p];
    matrixFirst_.push_back(firstOf[x]);
    matrixSecond_.push_back(secondOf[x]);
    matrixSorted_.push_back(matrix.exact[x]);
    if (p == 0 || matrix.exact[x] != matrix.exact[matrixOrder_[p - 1]]) ++matrixRanks_;
    matrixDenseRank_[x] = matrixRanks_;
  }
}

CompleteSide::~CompleteSide() = default;

// Must run before completeCounts and exactValues for the same permutation, as they read s.kind and
// s.inverse. Kinds are indexed by the tree's pair; the matrix's gaps move with the permutation, so
// a pair's kind can change from one permutation to the next.
void CompleteSide::classify(CompleteScratch& s, std::span<const uint32_t> permutation,
                            uint64_t (&kinds)[4]) const {
  const uint32_t n = languages_;
  s.kind.resize(pairCount(n));
  s.inverse.resize(n);
  // Maps a matrix language back to the tree language paired with it: the permutation {2, 0, 1}
  // gives the inverse {1, 2, 0}.
  for (uint32_t i = 0; i < n; ++i) s.inverse[permutation.empty() ? i : permutation[i]] = i;
  std::fill(std::begin(kinds), std::end(kinds), 0);
  for (uint32_t i = 1, k = 0; i < n; ++i) {
    for (uint32_t j = 0; j < i; ++j, ++k) {
      const uint64_t from = permutation.empty() ? k : pairIndex(permutation[i], permutation[j]);
      const auto kind = static_cast<uint8_t>((gap(tree_.missing, k) ? kTreeMissing : 0) |
                                             (gap(matrix_.missing, from) ? kMatrixMissing : 0));
      s.kind[k] = kind;
      ++kinds[kind];
    }
  }
}

engine::PairCounts CompleteSide::completeCounts(CompleteScratch& s,
                                                std::span<const uint32_t> permutation,
                                                const uint64_t (&kinds)[4]) const {
  engine::PairCounts all = s.count.count(*treeSide_, *matrixSide_, permutation);
  const auto complete = static_cast<int64_t>(kinds[kComplete]);
  // A pair that lacks its matrix value against a complete one: ordered
  // alike when the complete pair's tree value is higher (the stand-in is
  // below every matrix value), oppositely when it is lower. A pair that
  // lacks its tree value, the same by the matrix values. One lacking both
  // is concordant with every complete pair; a pair lacking one value with
  // a pair lacking the other is discordant; the rest are tied.
  const auto takeOff = [&](const engine::SortedSide& sorted, bool matrixOrder, uint8_t lacking) {
    // `below` holds the complete pairs in earlier runs, those with a strictly lower value.
    // Complete pairs in the same run are tied with the lacking one and take nothing off. With 10
    // complete pairs, 5 below and 2 in the run, each lacking pair removes 3 concordant and 5
    // discordant.
    int64_t below = 0;
    for (std::size_t r = 0; r < sorted.runs(); ++r) {
      int64_t inRun = 0, lackingInRun = 0;
      for (uint32_t p = sorted.runStart[r]; p < sorted.runStart[r + 1]; ++p) {
        const uint32_t packed = sorted.languages[p];
        // The matrix's sorted side names matrix languages, so they go through the inverse to reach
        // the tree pair that s.kind is indexed by.
        const uint64_t k = matrixOrder ? pairIndex(s.inverse[engine::firstLanguage(packed)],
                                                   s.inverse[engine::secondLanguage(packed)])
                                       : engine::packedPairIndex(packed);
        inRun += s.kind[k] == kComplete;
        lackingInRun += s.kind[k] == lacking;
      }
      all.concordant -= lackingInRun * (complete - below - inRun);
      all.discordant -= lackingInRun * below;
      below += inRun;
    }
  };
  if (kinds[kMatrixMissing] > 0) takeOff(treeSide_->sorted(), false, kMatrixMissing);
  if (kinds[kTreeMissing] > 0) takeOff(matrixSide_->sorted(), true, kTreeMissing);
  all.concordant -= static_cast<int64_t>(kinds[kBothMissing]) * complete;
  all.discordant -= static_cast<int64_t>(kinds[kMatrixMissing] * kinds[kTreeMissing]);
  return all;
}

// Appends one value per method, in the order of methods_. Sorting was done in the constructor, so
// each method walks a prepared order and skips the incomplete pairs.
void CompleteSide::exactValues(CompleteScratch& s, std::span<const uint32_t> permutation,
                               uint64_t complete, std::vector<double>& out) const {
  const uint32_t n = languages_;
  // The complete pairs' values and places, in pair order.
  s.tree.resize(complete);
  s.matrix.resize(complete);
  s.place.resize(pairCount(n));
  uint32_t c = 0;
  for (uint32_t i = 1, k = 0; i < n; ++i) {
    for (uint32_t j = 0; j < i; ++j, ++k) {
      if (s.kind[k] != kComplete) continue;
      // Entries of incomplete pairs are left stale, so s.place may be read only after checking the
      // kind.
      s.place[k] = c;
      s.tree[c] = tree_.exact[k];
      s.matrix[c] = matrix_.exact[permutation.empty() ? k : pairIndex(permutation[i], permutation[j])];
      ++c;
    }
  }
  // The tree pair of the matrix's sorted place p, under the permutation.
  const auto treePair = [&](std::size_t p) {
    return pairIndex(s.inverse[matrixFirst_[p]], s.inverse[matrixSecond_[p]]);
  };
  for (Method method : methods_) {
    if (method == Method::kPearson) {
      // Which values take part depends on the permutation, so means and norms are taken anew over
      // the complete pairs.
      const double treeNorm = centeredValues(s.tree, s.treeCentered);
      const double matrixNorm = centeredValues(s.matrix, s.matrixCentered);
      out.push_back(correlationOf(crossProduct(s.treeCentered, s.matrixCentered), treeNorm,
                                  matrixNorm));
    } else if (method == Method::kSpearman) {
      // Average ranks (averageRanks) from the sorted orders' complete pairs.
      std::vector<double>& rankTree = s.treeRank;
      std::vector<double>& rankMatrix = s.matrixRank;
      rankTree.resize(complete);
      rankMatrix.resize(complete);
      const auto rank = [&](std::span<const uint32_t> order, std::span<const double> sorted,
                            bool matrixOrder, std::vector<double>& into) {
        std::size_t place = 0, start = 0;
        double runValue = 0;
        std::vector<uint32_t>& run = s.runStart;  // the run's complete places
        run.clear();
        const auto close = [&] {
          // The run covers ranks start + 1 to place, and their mean is that of the two ends: start
          // 1 and place 4 are ranks 2, 3, 4, giving 3.
          const double mean = (static_cast<double>(start + 1) + static_cast<double>(place)) / 2.0;
          for (uint32_t q : run) into[q] = mean;
          run.clear();
          start = place;
        };
        for (std::size_t p = 0; p < order.size(); ++p) {
          const uint64_t k = matrixOrder ? treePair(p) : order[p];
          if (s.kind[k] != kComplete) continue;
          const double v = sorted[p];
          // Closing sets start to place, which makes the next line record the new run's value; the
          // two tests must stay in this order.
          if (place > start && v != runValue) close();
          if (place == start) runValue = v;
          run.push_back(s.place[k]);
          ++place;
        }
        // No further value arrives to end the last run, so it is closed here; with no complete
        // pairs there is none.
        if (place > start) close();
      };
      rank(treeOrder_, treeSorted_, false, rankTree);
      rank(matrixOrder_, matrixSorted_, true, rankMatrix);
      const double treeNorm = centeredValues(rankTree, s.treeCentered);
      const double matrixNorm = centeredValues(rankMatrix, s.matrixCentered);
      out.push_back(correlationOf(crossProduct(s.treeCentered, s.matrixCentered), treeNorm,
                                  matrixNorm));
    } else if (method == Method::kTauB) {
      KendallCounts counts;
      // pairCount here is simply the number of ways to choose two: 4 complete pairs give 6 pairs
      // of pairs.
      counts.pairsOfPairs = static_cast<int64_t>(pairCount(complete));
      // The tree order of the complete pairs, its runs of equal values and
      // the matrix's rank at each place (dense over all present matrix
      // values: only their order counts).
      std::vector<uint32_t>& rank = s.methods.rank;
      rank.clear();
      s.runStart.clear();
      double previous = 0;
      for (std::size_t p = 0; p < treeOrder_.size(); ++p) {
        const uint32_t k = treeOrder_[p];
        if (s.kind[k] != kComplete) continue;
        const double v = treeSorted_[p];
        // The test for an empty rank opens the first run even when its value equals the initial 0
        // of `previous`.
        if (rank.empty() || v != previous) s.runStart.push_back(static_cast<uint32_t>(rank.size()));
        previous = v;
        rank.push_back(matrixDenseRank_[permutation.empty()
                                            ? k
                                            : pairIndex(permutation[treeFirst_[p]],
                                                        permutation[treeSecond_[p]])]);
      }
      // The closing entry gives the last run its end: tree values 1, 1, 2 yield starts 0, 2, 3 and
      // one tie. With no complete pairs the list is just 0 and the loop below does nothing.
      s.runStart.push_back(static_cast<uint32_t>(rank.size()));
      for (std::size_t r = 0; r + 1 < s.runStart.size(); ++r) {
        counts.treeTies += tiedPairs(s.runStart[r + 1] - s.runStart[r]);
      }
      // matrixRanks_ counts the ranks of all present values, so it is an upper bound here; ranks
      // unused by the complete pairs do no harm.
      orderedPairs(rank, s.runStart, matrixRanks_, s.methods.fenwick, counts);
      // The matrix's ties among the complete pairs.
      int64_t tied = 0;
      double runValue = 0;
      for (std::size_t p = 0; p < matrixOrder_.size(); ++p) {
        if (s.kind[treePair(p)] != kComplete) continue;
        const double v = matrixSorted_[p];
        // While `tied` is 0 no run has begun and runValue means nothing; the other branch then
        // adds tiedPairs(0), which is 0.
        if (tied > 0 && v == runValue) {
          ++tied;
        } else {
          counts.matrixTies += tiedPairs(tied);
          tied = 1;
          runValue = v;
        }
      }
      counts.matrixTies += tiedPairs(tied);
      out.push_back(tauBOf(counts));
    } else {
      // A method that is not computed from exact values still takes its place, so the results stay
      // aligned with methods_.
      out.push_back(std::numeric_limits<double>::quiet_NaN());
    }
  }
}

CompleteCase CompleteSide::evaluate(CompleteScratch& s,
                                    std::span<const uint32_t> permutation) const {
  uint64_t kinds[4];
  classify(s, permutation, kinds);
  // A missing tree side matters only when counts are wanted; without them the constructor builds
  // none and the exact values do not need it.
  if (!treeSide_ && counts_) {
    // No stand-in far enough: the definition, every permutation anew.
    return completeCase(languages_, tree_, matrix_, counts_, methods_, s.methods, permutation);
  }
  CompleteCase out;
  out.pairs = kinds[kComplete];
  if (counts_) out.counts = agreementFrom(completeCounts(s, permutation, kinds), out.pairs);
  if (!methods_.empty()) exactValues(s, permutation, out.pairs, out.exact);
  return out;
}

}  // namespace treeagree::stats
