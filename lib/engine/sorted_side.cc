#include "engine/sorted_side.h"

#include <algorithm>
#include <cmath>

#include "agreement/agreement_kernels.h"

namespace treeagree::engine {
namespace {

using agreement::kUpperEdge;
using agreement::kWindowNarrow;
using agreement::kWindowWide;

// The pair the split gives both windows: the two widths of the 100-language
// kernel (whose matrix width leaves out the multiples of 0.01 that matrices
// of two decimals are made of) and that pair scaled by powers of two either
// way, so that series of any scale find widths that keep the windows small.
// Scaling by a power of two is exact, so every product stays at least
// kUpperEdge.
constexpr Split kSplits[] = {
    {kWindowWide, kWindowNarrow},
    {kWindowNarrow, kWindowWide},
    {kWindowWide * 2, kWindowNarrow / 2},
    {kWindowWide / 2, kWindowNarrow * 2},
    {kWindowWide * 4, kWindowNarrow / 4},
    {kWindowWide / 4, kWindowNarrow * 4},
    {kWindowWide * 8, kWindowNarrow / 8},
    {kWindowWide / 8, kWindowNarrow * 8},
    {kWindowWide * 16, kWindowNarrow / 16},
    {kWindowWide / 16, kWindowNarrow * 16},
    {kWindowWide * 64, kWindowNarrow / 64},
    {kWindowWide / 64, kWindowNarrow * 64},
    {kWindowWide * 256, kWindowNarrow / 256},
    {kWindowWide / 256, kWindowNarrow * 256},
};
static_assert(kWindowWide * kWindowNarrow >= kUpperEdge);

bool finite(std::span<const float> values) {
  for (float v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Sorts `values` (in pair order over `languages`) and finds the runs.
void buildSorted(uint32_t languages, std::span<const float> values, SortedSide& side) {
  // The readers hand over finite values only; a NaN would break the order
  // the runs are found in, so the count stops rather than run on it (a
  // trap, as in computeAgreementWith: no call into the C library's exit).
  if (!finite(values)) __builtin_trap();
  const std::size_t n = values.size();
  std::vector<uint64_t> items(n);
  for (std::size_t k = 0; k < n; ++k) items[k] = (uint64_t{orderKey(values[k])} << 32) | k;
  if (n > 0) radixSort(items);
  // The languages of each pair index, by walking the pairs in order (a
  // square root a pair cost more than the sort).
  std::vector<uint32_t> firstOf(n), secondOf(n);
  for (uint32_t i = 1, k = 0; i < languages; ++i) {
    for (uint32_t j = 0; j < i; ++j, ++k) {
      firstOf[k] = i;
      secondOf[k] = j;
    }
  }
  side.value.resize(n + kTail, 0.0f);
  side.pair.resize(n);
  side.first.resize(n);
  side.second.resize(n);
  side.runStart.clear();
  for (std::size_t p = 0; p < n; ++p) {
    const auto k = static_cast<uint32_t>(items[p]);
    side.value[p] = values[k];
    side.pair[p] = k;
    side.first[p] = firstOf[k];
    side.second[p] = secondOf[k];
    if (p == 0 || (items[p] >> 32) != (items[p - 1] >> 32)) {
      side.runStart.push_back(static_cast<uint32_t>(p));
    }
  }
  side.runStart.push_back(static_cast<uint32_t>(n));
  side.low = n > 0 ? side.value[0] : 0.0;
  side.high = n > 0 ? side.value[n - 1] : 0.0;
  side.windowEnd.assign(std::size(kSplits), {});
  side.windowPairs.assign(std::size(kSplits), 0);
}

// The window after each run for width w: its end, and the pairs of pairs
// the windows hold.
void measureWindows(SortedSide& side, std::size_t split, double w) {
  const std::size_t runs = side.runs();
  std::vector<uint32_t>& end = side.windowEnd[split];
  end.resize(runs);
  std::size_t e = 0;
  uint64_t pairs = 0;
  for (std::size_t r = 0; r < runs; ++r) {
    const double from = side.value[side.runStart[r]];
    e = std::max(e, r + 1);
    while (e < runs && static_cast<double>(side.value[side.runStart[e]]) - from <= w) ++e;
    end[r] = static_cast<uint32_t>(e);
    pairs += uint64_t{side.runStart[r + 1] - side.runStart[r]} *
             (side.runStart[e] - side.runStart[r + 1]);
  }
  side.windowPairs[split] = pairs;
}

// The pairs of pairs the windows of width w would hold, from every
// step-th run (found by binary search): enough to pick a split, at a
// fraction of measuring them all.
uint64_t estimateWindows(const SortedSide& side, double w) {
  const std::size_t runs = side.runs();
  const std::size_t step = std::max<std::size_t>(1, runs / 64);
  uint64_t pairs = 0;
  for (std::size_t r = 0; r < runs; r += step) {
    const double from = side.value[side.runStart[r]];
    std::size_t lo = r + 1, hi = runs;  // the first run beyond the width
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (static_cast<double>(side.value[side.runStart[mid]]) - from <= w) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    pairs += uint64_t{side.runStart[r + 1] - side.runStart[r]} *
             (side.runStart[lo] - side.runStart[r + 1]);
  }
  return pairs * step;
}

}  // namespace

// Sorts items by their upper 32 bits, least significant digit first (11,
// 11 and 10 bits), stably, skipping a digit all items share.
void radixSort(std::vector<uint64_t>& items) {
  const std::size_t n = items.size();
  std::vector<uint64_t> spare(n);
  std::vector<uint32_t> count(2048);
  for (int digit = 0; digit < 3; ++digit) {
    const int shift = 32 + 11 * digit;
    std::fill(count.begin(), count.end(), 0u);
    for (uint64_t item : items) ++count[(item >> shift) & 2047];
    if (count[(items[0] >> shift) & 2047] == n) continue;
    uint32_t start = 0;
    for (uint32_t& c : count) {
      const uint32_t size = c;
      c = start;
      start += size;
    }
    for (uint64_t item : items) spare[count[(item >> shift) & 2047]++] = item;
    items.swap(spare);
  }
}

std::span<const Split> bandSplits() { return kSplits; }

void countSigns(std::span<const uint32_t> runStart, const uint32_t* rank, uint32_t ranks,
                std::vector<uint32_t>& fenwick, std::vector<uint32_t>& seen, int64_t& positive,
                int64_t& negative) {
  fenwick.assign(ranks + 1, 0);
  seen.assign(ranks, 0);
  uint64_t inserted = 0;
  for (std::size_t r = 0; r + 1 < runStart.size(); ++r) {
    const uint32_t begin = runStart[r], end = runStart[r + 1];
    for (uint32_t p = begin; p < end; ++p) {
      uint64_t below = 0;
      for (uint32_t x = rank[p]; x > 0; x &= x - 1) below += fenwick[x];
      positive += static_cast<int64_t>(below);
      negative += static_cast<int64_t>(inserted - below - seen[rank[p]]);
    }
    for (uint32_t p = begin; p < end; ++p) {
      for (uint32_t x = rank[p] + 1; x <= ranks; x += x & (0u - x)) ++fenwick[x];
      ++seen[rank[p]];
    }
    inserted += end - begin;
  }
}

TreeSide::TreeSide(uint32_t languages, std::span<const float> distances, const MatrixSide& matrix)
    : languages_(languages), values_(distances.begin(), distances.end()) {
  buildSorted(languages, values_, sorted_);
  // The split whose windows hold the fewest pairs of pairs, the tree's
  // estimated, the matrix's exact; then the tree's windows for it.
  uint64_t best = UINT64_MAX;
  for (std::size_t s = 0; s < std::size(kSplits); ++s) {
    const uint64_t pairs =
        estimateWindows(sorted_, kSplits[s].tree) + matrix.sorted().windowPairs[s];
    if (pairs < best) {
      best = pairs;
      split_ = s;
    }
  }
  measureWindows(sorted_, split_, kSplits[split_].tree);
}

MatrixSide::MatrixSide(uint32_t languages, std::span<const float> distances)
    : languages_(languages), values_(distances.begin(), distances.end()) {
  buildSorted(languages, values_, sorted_);
  for (std::size_t s = 0; s < std::size(kSplits); ++s) {
    measureWindows(sorted_, s, kSplits[s].matrix);
  }
  rank_.resize(values_.size());
  for (std::size_t r = 0; r < sorted_.runs(); ++r) {
    for (uint32_t p = sorted_.runStart[r]; p < sorted_.runStart[r + 1]; ++p) {
      rank_[sorted_.pair[p]] = static_cast<uint32_t>(r);
    }
  }
  ranks_ = static_cast<uint32_t>(sorted_.runs());
}

}  // namespace treeagree::engine
