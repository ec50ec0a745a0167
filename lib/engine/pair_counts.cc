#include "engine/pair_counts.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

#include "agreement/agreement_kernels.h"
#include "engine/engine.h"
#include "engine/band_hierarchy.h"
#include "engine/engine_kernels.h"

namespace treeagree::engine {
namespace {

// Counts of a Fenwick tree over ranks 0 … size - 1.
class Fenwick {
 public:
  explicit Fenwick(std::size_t size) : sum_(size + 1, 0) {}
  void add(uint32_t rank) {
    for (std::size_t x = rank + 1; x < sum_.size(); x += x & (0 - x)) ++sum_[x];
  }
  // How many added ranks lie below `rank`.
  uint64_t below(uint32_t rank) const {
    uint64_t s = 0;
    for (std::size_t x = rank; x > 0; x &= x - 1) s += sum_[x];
    return s;
  }

 private:
  std::vector<uint32_t> sum_;
};

void runsOf(std::span<const float> value, std::vector<uint32_t>& runStart) {
  runStart.clear();
  for (std::size_t k = 0; k < value.size(); ++k) {
    if (k == 0 || value[k] != value[k - 1]) runStart.push_back(static_cast<uint32_t>(k));
  }
  runStart.push_back(static_cast<uint32_t>(value.size()));
}

// One language's row, its n - 1 pairs in the tree order and in the matrix
// order, counted as the whole series is: Knight's count run by run, then the
// band of the two sets of windows (engine.h) taken off, by the loops of the
// count.
struct RowScratch {
  SortedSide byTree, byMatrix;              // value and runStart only
  std::vector<float> matrixOther, treeOther;  // the other value of each place
  std::vector<uint32_t> rank;               // the tree order: dense matrix ranks
  std::vector<uint32_t> treeEnd, matrixEnd, fenwick, kept;

  explicit RowScratch(std::size_t m) {
    for (SortedSide* side : {&byTree, &byMatrix}) side->value.assign(m + kTail, 0.0f);
    matrixOther.assign(m + kTail, 0.0f);
    treeOther.assign(m + kTail, 0.0f);
    rank.resize(m);
  }

  PairCounts count(std::size_t m, uint32_t ranks, Split split, const Kernels& loops, bool screen) {
    const std::span<const float> tree(byTree.value.data(), m), matrix(byMatrix.value.data(), m);
    runsOf(tree, byTree.runStart);
    int64_t positive = 0, negative = 0;
    countSigns(
        byTree.runStart, [&](uint32_t p) { return rank[p]; }, ranks, fenwick, kept, positive,
        negative);
    int64_t bandPos = 0, bandNeg = 0;
    measureWindows(byTree, split.tree, &treeEnd);
    loops.bandRuns[0][screen](byTree, matrixOther.data(), treeEnd.data(), 0.0, 0, byTree.runs(),
                              bandPos, bandNeg);
    runsOf(matrix, byMatrix.runStart);
    measureWindows(byMatrix, split.matrix, &matrixEnd);
    loops.bandRuns[1][screen](byMatrix, treeOther.data(), matrixEnd.data(), split.tree, 0,
                              byMatrix.runs(), bandPos, bandNeg);
    return {positive - bandPos, negative - bandNeg, false};
  }
};

}  // namespace

EachPairCounts countEachPair(const TreeSide& tree, const MatrixSide& matrix, bool vectorLoops,
                             CountScratch::Bucketing bucketing) {
  const std::size_t N = tree.values().size();
  const uint32_t n = tree.languages();
  const bool rows = n >= 2 && N == pairCount(n);
  EachPairCounts out{std::vector<int64_t>(N, 0), std::vector<int64_t>(N, 0),
                     std::vector<PairCounts>(rows ? n : 0)};
  if (N < 2) return out;
  const SortedSide& byTree = tree.sorted();
  const SortedSide& byMatrix = matrix.sorted();
  const Split split = bandSplits()[tree.split()];
  const std::span<const uint32_t> rankOf = matrix.rank();
  const uint32_t ranks = matrix.ranks();
  const Kernels& loops = kernels(vectorLoops);
  const bool screen = defaultEnvironment() &&
                      byTree.high - byTree.low <= agreement::kScreenRange &&
                      byMatrix.high - byMatrix.low <= agreement::kScreenRange;

  // Each place's pairs of pairs ordered alike and oppositely, in one pass
  // over the tree order: before its run is added, the places of lower tree
  // values below and above its matrix rank; after, by difference from the
  // totals of each rank, those of higher tree values.
  std::vector<uint64_t> ranksBelow(ranks + 1, 0);  // places of lower rank
  for (std::size_t k = 0; k < N; ++k) ++ranksBelow[rankOf[k] + 1];
  for (uint32_t r = 0; r < ranks; ++r) ranksBelow[r + 1] += ranksBelow[r];
  std::vector<uint32_t> rank(N);
  std::vector<float> matrixOwn(N + kTail, 0.0f);
  for (std::size_t p = 0; p < N; ++p) {
    rank[p] = rankOf[byTree.pair(p)];
    matrixOwn[p] = matrix.values()[byTree.pair(p)];
  }
  Fenwick added(ranks);
  std::vector<uint64_t> lowerBelow(N), lowerAbove(N);
  uint64_t inserted = 0;
  for (std::size_t r = 0; r < byTree.runs(); ++r) {
    const uint32_t begin = byTree.runStart[r], end = byTree.runStart[r + 1];
    for (uint32_t p = begin; p < end; ++p) {
      lowerBelow[p] = added.below(rank[p]);
      lowerAbove[p] = inserted - added.below(rank[p] + 1);
    }
    for (uint32_t p = begin; p < end; ++p) added.add(rank[p]);
    inserted += end - begin;
    for (uint32_t p = begin; p < end; ++p) {
      // The places up to this run's end, below and above the rank.
      const uint64_t upToBelow = added.below(rank[p]);
      const uint64_t upToAbove = inserted - added.below(rank[p] + 1);
      const uint64_t higherBelow = ranksBelow[rank[p]] - upToBelow;
      const uint64_t higherAbove = (N - ranksBelow[rank[p] + 1]) - upToAbove;
      const uint32_t k = byTree.pair(p);
      out.concordant[k] = static_cast<int64_t>(lowerBelow[p] + higherAbove);
      out.discordant[k] = static_cast<int64_t>(lowerAbove[p] + higherBelow);
    }
  }

  // The band, as the count takes it: every pair of pairs by the hierarchy
  // of buckets in the order of the series of fewer values, or set 1 in the
  // tree order and set 2 in the matrix order.
  std::vector<uint32_t> above(N + kTail, 0), below(N + kTail, 0);
  const auto treeAtMatrixPlaces = [&] {
    std::vector<float> treeOther(N + kTail, 0.0f);
    for (std::size_t q = 0; q < N; ++q) treeOther[q] = tree.values()[byMatrix.pair(q)];
    return treeOther;
  };
  const BandWay way = bandWay(tree, matrix, bucketing);
  if (way == BandWay::kHierarchy) {
    HierarchyArrays arrays;
    const bool byMatrixOrder = byMatrix.runs() < byTree.runs();
    const SortedSide& side = byMatrixOrder ? byMatrix : byTree;
    const std::vector<float> other = byMatrixOrder ? treeAtMatrixPlaces() : std::move(matrixOwn);
    tellHierarchy(side, other.data(), screen, vectorLoops, arrays, above.data(), below.data());
    for (std::size_t p = 0; p < N; ++p) {
      out.concordant[side.pair(p)] -= above[p];
      out.discordant[side.pair(p)] -= below[p];
    }
  } else {
    loops.eachRuns[0][screen](byTree, matrixOwn.data(), tree.windowEnd().data(), 0.0,
                              above.data(), below.data());
    for (std::size_t p = 0; p < N; ++p) {
      out.concordant[byTree.pair(p)] -= above[p];
      out.discordant[byTree.pair(p)] -= below[p];
    }
  }
  if (way != BandWay::kHierarchy && byMatrix.windowPairs[tree.split()] > 0) {
    const std::vector<float> treeOther = treeAtMatrixPlaces();
    std::fill(above.begin(), above.end(), 0u);
    std::fill(below.begin(), below.end(), 0u);
    loops.eachRuns[1][screen](byMatrix, treeOther.data(), matrix.windowEnd(tree.split()).data(),
                              split.tree, above.data(), below.data());
    for (std::size_t q = 0; q < N; ++q) {
      out.concordant[byMatrix.pair(q)] -= above[q];
      out.discordant[byMatrix.pair(q)] -= below[q];
    }
  }
  std::vector<uint32_t>().swap(above);
  std::vector<uint32_t>().swap(below);
  if (!rows) return out;

  // The rows. Dealing out the matrix order language by language gives each
  // row its matrix order and dense ranks; the tree order the same.
  const std::size_t width = n - 1;
  const auto slot = [width](uint32_t row, uint32_t other) {
    return std::size_t{row} * width + (other < row ? other : other - 1);
  };
  std::vector<uint32_t> matrixOrder(N * 2), treeOrder(N * 2), rowRank(N * 2);
  {
    std::vector<uint32_t> filled(n, 0), rowRanks(n, 0);
    std::vector<float> last(n, 0.0f);
    for (std::size_t q = 0; q < N; ++q) {
      const uint32_t i = byMatrix.first(q), j = byMatrix.second(q);
      const float v = byMatrix.value[q];
      for (const auto& [row, other] : {std::pair{i, j}, std::pair{j, i}}) {
        if (filled[row] == 0 || v != last[row]) ++rowRanks[row];
        last[row] = v;
        rowRank[slot(row, other)] = rowRanks[row] - 1;
        matrixOrder[std::size_t{row} * width + filled[row]++] = other;
      }
    }
    std::fill(filled.begin(), filled.end(), 0u);
    for (std::size_t p = 0; p < N; ++p) {
      const uint32_t i = byTree.first(p), j = byTree.second(p);
      treeOrder[std::size_t{i} * width + filled[i]++] = j;
      treeOrder[std::size_t{j} * width + filled[j]++] = i;
    }
    RowScratch s(width);
    const std::span<const float> t = tree.values(), mv = matrix.values();
    for (uint32_t L = 0; L < n; ++L) {
      for (std::size_t k = 0; k < width; ++k) {
        const uint32_t x = treeOrder[std::size_t{L} * width + k];
        const uint64_t pair = pairIndex(L, x);
        s.byTree.value[k] = t[pair];
        s.matrixOther[k] = mv[pair];
        s.rank[k] = rowRank[slot(L, x)];
        const uint32_t y = matrixOrder[std::size_t{L} * width + k];
        s.byMatrix.value[k] = mv[pairIndex(L, y)];
        s.treeOther[k] = t[pairIndex(L, y)];
      }
      out.row[L] = s.count(width, rowRanks[L], split, loops, screen);
    }
  }
  return out;
}

}  // namespace treeagree::engine
