#include "engine/engine.h"

#include <algorithm>
#include <cstddef>

#include "agreement/agreement_kernels.h"
#include "engine/band_hierarchy.h"
#include "engine/bucket_count.h"
#include "engine/engine_kernels.h"
#include "engine/enumeration.h"
#include "engine/knight_count.h"
#include "engine/parts.h"
#include "engine/window_count.h"

namespace treeagree::engine {
namespace {

using agreement::kOverflowEdge;

// Windows holding more pairs of pairs than this are counted by buckets (on
// a random tree's distances against a noisy matrix the windows' loop is the
// faster at 300 languages, 3.9e7 pairs of pairs in the windows, the buckets
// at 400, 1.3e8: bench/engine_bench.cc).
constexpr uint64_t kBucketedFrom = 100000000;
// A tree whose runs of equal values hold more places than this on average
// counts large windows by the hierarchy (an ultrametric tree at 1,000
// languages, 500 places a run: 0.08 s against 0.33 s by buckets; the random
// tree, 16 a run: 0.56 s against 0.49 s; bench/engine_shapes_bench.cc).
constexpr std::size_t kLongRuns = 64;

}  // namespace

// Windows that hold more than a quarter of all pairs of pairs (distances at
// a small scale), or large windows of a tree of few values (an ultrametric
// tree's heights, runs of more than kLongRuns places on average), give way
// to the hierarchy of buckets over all pairs of pairs; other large windows
// are counted by buckets, which test only the candidates near the band's
// edges; small ones (where sorting the buckets would cost more) one by one.
BandWay bandWay(const TreeSide& tree, const MatrixSide& matrix,
                CountScratch::Bucketing bucketing) {
  using Bucketing = CountScratch::Bucketing;
  const std::size_t n = tree.values().size();
  const std::size_t split = tree.split();
  const uint64_t windowPairs = tree.sorted().windowPairs[split] + matrix.sorted().windowPairs[split];
  const uint64_t all = uint64_t{n} * (n - 1) / 2;
  if (bucketing == Bucketing::kHierarchy || bucketing == Bucketing::kHierarchyByParts ||
      (bucketing == Bucketing::kLargeWindows &&
       (windowPairs > all / 4 ||
        (windowPairs > kBucketedFrom && tree.sorted().runs() * kLongRuns < n)))) {
    return BandWay::kHierarchy;
  }
  if (bucketing == Bucketing::kAlways || bucketing == Bucketing::kAlwaysByParts ||
      (bucketing == Bucketing::kLargeWindows && windowPairs > kBucketedFrom)) {
    return BandWay::kBuckets;
  }
  return BandWay::kWindows;
}

PairCounts CountScratch::count(const TreeSide& tree, const MatrixSide& matrix,
                               std::span<const uint32_t> permutation) {
  const std::size_t n = tree.values().size();
  lastEnumerated_ = false;
  lastWindowPairs_ = 0;
  if (n < 2) return {};
  const SortedSide& byTree = tree.sorted();
  const SortedSide& byMatrix = matrix.sorted();
  const bool identity = permutation.empty();
  // The matrix pair that stands at the tree pair of languages i, j.
  auto matrixPair = [&](uint32_t i, uint32_t j) {
    return identity ? pairIndex(i, j) : pairIndex(permutation[i], permutation[j]);
  };

  // The split whose windows hold the fewest pairs of pairs. A product that
  // may overflow must be tested one by one.
  const std::size_t split = tree.split();
  const std::span<const Split> splits = bandSplits();
  const uint64_t windowPairs = byTree.windowPairs[split] + byMatrix.windowPairs[split];
  const bool mayOverflow =
      !((byTree.high - byTree.low) * (byMatrix.high - byMatrix.low) < kOverflowEdge);
  if (mayOverflow) {
    lastEnumerated_ = true;
    other_.resize(n);
    for (uint32_t i = 1; i < tree.languages(); ++i) {
      for (uint32_t j = 0; j < i; ++j) {
        other_[pairIndex(i, j)] = matrix.values()[matrixPair(i, j)];
      }
    }
    return enumerate(tree.values(), std::span<const float>(other_.data(), n), mayOverflow);
  }
  // How the band is taken (bandWay).
  const bool allParts = bucketing_ == Bucketing::kAlwaysByParts ||
                        bucketing_ == Bucketing::kHierarchyByParts;
  const BandWay way = bandWay(tree, matrix, bucketing_);
  const bool hierarchy = way == BandWay::kHierarchy;
  const bool buckets = way == BandWay::kBuckets;
  lastWindowPairs_ = hierarchy ? 0 : windowPairs;

  // Knight's count, run of equal tree values by run, each place's matrix
  // rank looked up as it is met and its matrix value kept for the band; in
  // blocks of the tree order where there are threads for them.
  other_.resize(n + kTail);
  std::fill(other_.begin() + static_cast<long>(n), other_.end(), 0.0f);
  const float* values = matrix.values().data();
  const uint32_t* places = byTree.languages.data();
  int64_t positive = 0, negative = 0;
  const auto blocks =
      static_cast<unsigned>(std::min<std::size_t>(threads_, n / kKnightBlockPlaces));
  countSignsInBlocks(
      byTree, byMatrix, matrix.rank(),
      [&](uint32_t p) { return matrixPair(firstLanguage(places[p]), secondLanguage(places[p])); },
      [&](uint32_t p, uint64_t k) { other_[p] = values[k]; }, blocks, knight_, positive, negative);

  // Single-precision screening where the series allow it (see
  // countBandScreenAvx2).
  const bool screen = screening_ && defaultEnvironment() &&
                      byTree.high - byTree.low <= agreement::kScreenRange &&
                      byMatrix.high - byMatrix.low <= agreement::kScreenRange;
  int64_t bandPos = 0, bandNeg = 0;
  // The tree value of every place of the matrix order, in the same array
  // (the matrix values in the tree order are no longer needed then): the
  // matrix pair (a, b) stands at the tree pair of the languages permuted
  // onto a and b.
  auto treeAtMatrixPlaces = [&] {
    if (!identity) {
      inverse_.resize(permutation.size());
      for (uint32_t i = 0; i < permutation.size(); ++i) inverse_[permutation[i]] = i;
    }
    const float* treeValues = tree.values().data();
    const uint32_t* matrixPlaces = byMatrix.languages.data();
    const auto parts = static_cast<unsigned>(std::min<std::size_t>(threads_, n / kKnightBlockPlaces));
    runParts(std::max(1u, parts), [&](unsigned part) {
      for (std::size_t q = n * part / std::max(1u, parts); q < n * (part + 1) / std::max(1u, parts);
           ++q) {
        const uint32_t a = firstLanguage(matrixPlaces[q]), b = secondLanguage(matrixPlaces[q]);
        other_[q] = treeValues[identity ? pairIndex(a, b) : pairIndex(inverse_[a], inverse_[b])];
      }
    });
  };
  if (hierarchy) {
    // Every pair of pairs of the band, in the order of one series alone:
    // the one of fewer values, whose buckets of one value (counted by
    // exact pointers) hold the most places. Either order counts the same
    // pairs of pairs, those with P in the band, which needs both changes
    // non-zero, and fl(dT dM) = fl(dM dT).
    if (byMatrix.runs() < byTree.runs()) {
      treeAtMatrixPlaces();
      countHierarchy(byMatrix, other_.data(), byTree, screen, allParts, vectorLoops_, threads_,
                     taskPlaces_, hierarchy_, bandPos, bandNeg, progress_);
    } else {
      countHierarchy(byTree, other_.data(), byMatrix, screen, allParts, vectorLoops_, threads_,
                     taskPlaces_, hierarchy_, bandPos, bandNeg, progress_);
    }
    return {positive - bandPos, negative - bandNeg, false};
  }
  if (buckets) {
    countBucketed(false, byTree, other_.data(), splits[split].tree, 0.0, screen, allParts,
                  vectorLoops_, threads_, buckets_, bandPos, bandNeg);
  } else {
    countWindows(false, byTree, other_.data(), tree.windowEnd().data(), 0.0, screen,
                 vectorLoops_, byTree.windowPairs[split], threads_, bandPos, bandNeg);
  }
  if (byMatrix.windowPairs[split] > 0) {
    treeAtMatrixPlaces();
    if (buckets) {
      countBucketed(true, byMatrix, other_.data(), splits[split].matrix, splits[split].tree,
                    screen, allParts, vectorLoops_, threads_, buckets_, bandPos, bandNeg);
    } else {
      countWindows(true, byMatrix, other_.data(), matrix.windowEnd(split).data(),
                   splits[split].tree, screen, vectorLoops_, byMatrix.windowPairs[split], threads_,
                   bandPos, bandNeg);
    }
  }
  return {positive - bandPos, negative - bandNeg, false};
}

}  // namespace treeagree::engine
