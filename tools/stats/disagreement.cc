#include "disagreement.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "agreement/agreement_kernels.h"
#include "engine/engine.h"
#include "methods.h"

namespace treeagree::stats {
namespace {

using agreement::kLowerThreshold;
using agreement::kUpperEdge;
using engine::pairCount;
using engine::pairIndex;

// +1 concordant, -1 discordant, 0 tied, as treeagree classes a pair of pairs.
int classOf(float tI, float mI, float tJ, float mJ) {
  const double P = (static_cast<double>(tI) - tJ) * (static_cast<double>(mI) - mJ);
  return P >= kUpperEdge ? 1 : P < kLowerThreshold ? -1 : 0;
}

}  // namespace

PairClassCounts pairClassCounts(std::span<const float> tree, std::span<const float> matrix) {
  const std::size_t N = tree.size();
  PairClassCounts out{std::vector<int64_t>(N, 0), std::vector<int64_t>(N, 0)};
  if (N < 2) return out;
  const std::vector<uint32_t> byTree = ascendingPlaces(tree), byMatrix = ascendingPlaces(matrix);
  std::vector<uint32_t> rank(N);  // dense matrix ranks, from 1
  uint32_t ranks = 0;
  for (std::size_t p = 0; p < N; ++p) {
    if (p == 0 || matrix[byMatrix[p]] != matrix[byMatrix[p - 1]]) ++ranks;
    rank[byMatrix[p]] = ranks;
  }
  std::vector<std::size_t> runStart;  // runs of equal tree values in byTree
  for (std::size_t p = 0; p < N; ++p) {
    if (p == 0 || tree[byTree[p]] != tree[byTree[p - 1]]) runStart.push_back(p);
  }
  runStart.push_back(N);
  // Pairs of pairs ordered alike (P > 0) and oppositely (P < 0): against
  // the pairs of lower tree values, then against those of higher ones.
  std::vector<uint32_t> fenwick(ranks + 1);
  const auto below = [&](uint32_t r) {
    uint64_t s = 0;
    for (; r > 0; r &= r - 1) s += fenwick[r];
    return s;
  };
  const auto add = [&](uint32_t r) {
    for (; r <= ranks; r += r & (~r + 1)) ++fenwick[r];
  };
  for (int direction : {1, -1}) {
    std::fill(fenwick.begin(), fenwick.end(), 0u);
    uint64_t added = 0;
    const std::size_t runs = runStart.size() - 1;
    for (std::size_t step = 0; step < runs; ++step) {
      const std::size_t r = direction == 1 ? step : runs - 1 - step;
      for (std::size_t p = runStart[r]; p < runStart[r + 1]; ++p) {
        const uint32_t k = byTree[p];
        const uint64_t lower = below(rank[k] - 1), higher = added - below(rank[k]);
        out.concordant[k] += static_cast<int64_t>(direction == 1 ? lower : higher);
        out.discordant[k] += static_cast<int64_t>(direction == 1 ? higher : lower);
      }
      for (std::size_t p = runStart[r]; p < runStart[r + 1]; ++p) add(rank[byTree[p]]);
      added += runStart[r + 1] - runStart[r];
    }
  }
  // The band: nonzero products between -t and the edge are ties.
  const double treeSpan = static_cast<double>(tree[byTree.back()]) - tree[byTree.front()];
  const double matrixSpan = static_cast<double>(matrix[byMatrix.back()]) - matrix[byMatrix.front()];
  if (treeSpan == 0 || matrixSpan == 0) return out;  // every pair of pairs tied by sign already
  const double a = std::sqrt(kUpperEdge * treeSpan / matrixSpan);
  double b = kUpperEdge / a;
  while (a * b < kUpperEdge) b = std::nextafter(b, HUGE_VAL);
  const auto untie = [&](uint32_t p, uint32_t q) {
    const double P = (static_cast<double>(tree[p]) - tree[q]) * (static_cast<double>(matrix[p]) - matrix[q]);
    if (P == 0 || P >= kUpperEdge || P < kLowerThreshold) return;
    auto& counts = P > 0 ? out.concordant : out.discordant;
    --counts[p];
    --counts[q];
  };
  // Set 1: 0 < |dT| <= a, a window after each run in the tree order.
  for (std::size_t r = 0, end = 0; r + 1 < runStart.size(); ++r) {
    const float base = tree[byTree[runStart[r]]];
    end = std::max(end, runStart[r + 1]);
    while (end < N && static_cast<double>(tree[byTree[end]]) - base <= a) ++end;
    for (std::size_t p = runStart[r]; p < runStart[r + 1]; ++p) {
      for (std::size_t q = runStart[r + 1]; q < end; ++q) untie(byTree[p], byTree[q]);
    }
  }
  // Set 2: 0 < |dM| <= b and |dT| > a, the same in the matrix order.
  for (std::size_t p = 0, runEnd = 0, end = 0; p < N; ++p) {
    const float base = matrix[byMatrix[p]];
    if (p >= runEnd) {
      runEnd = p + 1;
      while (runEnd < N && matrix[byMatrix[runEnd]] == base) ++runEnd;
    }
    end = std::max(end, runEnd);
    while (end < N && static_cast<double>(matrix[byMatrix[end]]) - base <= b) ++end;
    for (std::size_t q = runEnd; q < end; ++q) {
      const uint32_t x = byMatrix[p], y = byMatrix[q];
      if (std::fabs(static_cast<double>(tree[x]) - tree[y]) > a) untie(x, y);
    }
  }
  return out;
}

std::vector<LanguageAgreement> languageAgreement(uint32_t n, std::span<const float> tree,
                                                 std::span<const float> matrix) {
  const PairClassCounts perPair = pairClassCounts(tree, matrix);
  const auto N = static_cast<int64_t>(pairCount(n));
  std::vector<LanguageAgreement> out(n);
  std::vector<uint64_t> own(n > 0 ? n - 1 : 0);
  for (uint32_t L = 0; L < n; ++L) {
    LanguageAgreement& a = out[L];
    a.language = L;
    const int64_t mine = n - 1;
    a.pairsOfPairs = N < 2 ? 0 : mine * (N - 1) - mine * (mine - 1) / 2;
    std::size_t k = 0;
    for (uint32_t x = 0; x < n; ++x) {
      if (x == L) continue;
      own[k++] = pairIndex(L, x);
    }
    for (std::size_t p = 0; p < own.size(); ++p) {
      a.concordant += perPair.concordant[own[p]];
      a.discordant += perPair.discordant[own[p]];
      // The pairs of pairs both of whose pairs hold L were counted twice.
      for (std::size_t q = 0; q < p; ++q) {
        const int c = classOf(tree[own[p]], matrix[own[p]], tree[own[q]], matrix[own[q]]);
        a.concordant -= c == 1;
        a.discordant -= c == -1;
      }
    }
  }
  std::sort(out.begin(), out.end(), [](const LanguageAgreement& x, const LanguageAgreement& y) {
    if (x.discordant != y.discordant) return x.discordant > y.discordant;
    if (x.concordant != y.concordant) return x.concordant < y.concordant;
    return x.language < y.language;
  });
  return out;
}

}  // namespace treeagree::stats
