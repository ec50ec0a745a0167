#include "engine/pair_counts.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "agreement/agreement.h"
#include "agreement/agreement_kernels.h"
#include "engine/engine.h"
#include "engine/band_hierarchy.h"
#include "engine/bucket_count.h"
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
// count; or, where the windows hold more than half of the row's pairs of
// pairs (distances at a small scale), every pair of pairs of the tree order
// tested once by the screened loop the buckets count within a bucket with
// (no window: every pair of pairs with P in the band, which is the band of
// the two sets together).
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
    runsOf(matrix, byMatrix.runStart);
    const uint64_t windowPairs = measureWindows(byTree, split.tree, &treeEnd) +
                                 measureWindows(byMatrix, split.matrix, &matrixEnd);
    const Kernels::Within within = loops.within[0];
    if (screen && within != nullptr && windowPairs > uint64_t{m} * (m - 1) / 4) {
      for (uint32_t s = 0; s + 1 < m; s += 8) {
        within(byTree.value.data(), matrixOther.data(), s,
               std::min(static_cast<uint32_t>(m) - s, 8u), static_cast<uint32_t>(m), INFINITY,
               0.0, bandPos, bandNeg);
      }
      return {positive - bandPos, negative - bandNeg, false};
    }
    loops.bandRuns[0][screen](byTree, matrixOther.data(), treeEnd.data(), 0.0, 0, byTree.runs(),
                              bandPos, bandNeg);
    loops.bandRuns[1][screen](byMatrix, treeOther.data(), matrixEnd.data(), split.tree, 0,
                              byMatrix.runs(), bandPos, bandNeg);
    return {positive - bandPos, negative - bandNeg, false};
  }
};

// Every language's row, its n - 1 pairs in language order, enumerated by
// the core's kernel (the one the core runs, or the portable one): the
// series entry k at index k, entry 1 on a 64-byte line, the kPadding
// entries after the last readable. The rows are gathered kBlock languages
// at a time: the pairs (x, L) of a block's languages L < x stand side by
// side in the series, so one line read serves the whole block.
void enumerateRows(std::span<const float> tree, std::span<const float> matrix, uint32_t n,
                   bool vectorLoops, std::vector<PairCounts>& row) {
  const agreement::KernelFunction kernel = agreement::kernelFunction(
      vectorLoops ? activeAgreementKernel() : AgreementKernel::kScalar);
  constexpr uint32_t kBlock = 16;
  constexpr std::size_t kLine = 64 / sizeof(float);
  // A row's stride: its n - 1 entries after index 0, the padding, rounded
  // up to whole lines so that every row's entry 1 starts one.
  const std::size_t stride = (std::size_t{n} + agreement::kPadding + kLine - 1) / kLine * kLine;
  std::vector<float> store(2 * kBlock * stride + 2 * kLine, 0.0f);
  float* base = store.data();
  while (reinterpret_cast<uintptr_t>(base + 1) % 64 != 0) ++base;
  float* const t = base;
  float* const m = base + kBlock * stride;
  for (uint32_t first = 0; first < n; first += kBlock) {
    const uint32_t last = std::min(n, first + kBlock);
    // Row L's entry for x is x + 1 below L, x above it.
    for (uint32_t L = first; L < last; ++L) {
      const uint64_t from = pairIndex(L, 0);
      for (uint32_t x = 0; x < L; ++x) {
        t[(L - first) * stride + x + 1] = tree[from + x];
        m[(L - first) * stride + x + 1] = matrix[from + x];
      }
    }
    for (uint32_t x = first + 1; x < n; ++x) {
      const uint64_t from = pairIndex(x, 0);
      for (uint32_t L = first; L < std::min(last, x); ++L) {
        t[(L - first) * stride + x] = tree[from + L];
        m[(L - first) * stride + x] = matrix[from + L];
      }
    }
    for (uint32_t L = first; L < last; ++L) {
      const agreement::Series series{t + (L - first) * stride, m + (L - first) * stride,
                                     static_cast<int32_t>(n - 1)};
      const agreement::Counts counts = kernel(series, agreement::chooseMode(series));
      row[L] = {counts.concordant, counts.discordant, false};
    }
  }
}

}  // namespace

EachPairCounts countEachPair(const TreeSide& tree, const MatrixSide& matrix, bool vectorLoops,
                             CountScratch::Bucketing bucketing, uint32_t enumeratedRows) {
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
  // One Fenwick query a place: with the places added at each rank, those
  // above a rank follow from those below it, and after its run is added a
  // place's count below grows by the run's places of lower rank (counted
  // among them where the run is short).
  Fenwick added(ranks);
  std::vector<uint32_t> atRank(ranks, 0);
  std::vector<uint64_t> lowerBelow, lowerAbove;  // the run's places'
  constexpr uint32_t kShortRun = 32;
  uint64_t inserted = 0;
  for (std::size_t r = 0; r < byTree.runs(); ++r) {
    const uint32_t begin = byTree.runStart[r], end = byTree.runStart[r + 1];
    lowerBelow.resize(end - begin);
    lowerAbove.resize(end - begin);
    for (uint32_t p = begin; p < end; ++p) {
      lowerBelow[p - begin] = added.below(rank[p]);
      lowerAbove[p - begin] = inserted - lowerBelow[p - begin] - atRank[rank[p]];
    }
    for (uint32_t p = begin; p < end; ++p) {
      added.add(rank[p]);
      ++atRank[rank[p]];
    }
    inserted += end - begin;
    for (uint32_t p = begin; p < end; ++p) {
      // The places up to this run's end, below and above the rank.
      uint64_t upToBelow;
      if (end - begin == 1) {
        upToBelow = lowerBelow[0];
      } else if (end - begin <= kShortRun) {
        upToBelow = lowerBelow[p - begin];
        for (uint32_t q = begin; q < end; ++q) upToBelow += rank[q] < rank[p];
      } else {
        upToBelow = added.below(rank[p]);
      }
      const uint64_t upToAbove = inserted - upToBelow - atRank[rank[p]];
      const uint64_t higherBelow = ranksBelow[rank[p]] - upToBelow;
      const uint64_t higherAbove = (N - ranksBelow[rank[p] + 1]) - upToAbove;
      const uint64_t k = byTree.pair(p);
      out.concordant[k] = static_cast<int64_t>(lowerBelow[p - begin] + higherAbove);
      out.discordant[k] = static_cast<int64_t>(lowerAbove[p - begin] + higherBelow);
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
    if (way == BandWay::kBuckets) {
      BucketArrays arrays;
      tellBucketed(false, byTree, matrixOwn.data(), split.tree, 0.0, screen, vectorLoops, arrays,
                   above.data(), below.data());
    } else {
      loops.eachRuns[0][screen](byTree, matrixOwn.data(), tree.windowEnd().data(), 0.0,
                                above.data(), below.data());
    }
    for (std::size_t p = 0; p < N; ++p) {
      out.concordant[byTree.pair(p)] -= above[p];
      out.discordant[byTree.pair(p)] -= below[p];
    }
  }
  if (way != BandWay::kHierarchy && byMatrix.windowPairs[tree.split()] > 0) {
    const std::vector<float> treeOther = treeAtMatrixPlaces();
    std::fill(above.begin(), above.end(), 0u);
    std::fill(below.begin(), below.end(), 0u);
    if (way == BandWay::kBuckets) {
      BucketArrays arrays;
      tellBucketed(true, byMatrix, treeOther.data(), split.matrix, split.tree, screen,
                   vectorLoops, arrays, above.data(), below.data());
    } else {
      loops.eachRuns[1][screen](byMatrix, treeOther.data(),
                                matrix.windowEnd(tree.split()).data(), split.tree, above.data(),
                                below.data());
    }
    for (std::size_t q = 0; q < N; ++q) {
      out.concordant[byMatrix.pair(q)] -= above[q];
      out.discordant[byMatrix.pair(q)] -= below[q];
    }
  }
  std::vector<uint32_t>().swap(above);
  std::vector<uint32_t>().swap(below);
  if (!rows) return out;
  if (n <= enumeratedRows) {
    enumerateRows(tree.values(), matrix.values(), n, vectorLoops, out.row);
    return out;
  }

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
