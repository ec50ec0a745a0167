#include "engine/sorted_side.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "agreement/agreement_kernels.h"
#include "engine/parts.h"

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

// The places [0, n) in `parts` blocks of about equal size: block b is
// [n b / parts, n (b + 1) / parts).
std::size_t blockBegin(std::size_t n, unsigned parts, unsigned b) {
  return static_cast<std::size_t>(uint64_t{n} * b / parts);
}

// Blocks of fewer places than this are not worth a thread of their own.
constexpr std::size_t kBlockPlaces = std::size_t{1} << 15;

// Sorts `values` (in pair order over `languages`) and finds the runs, each
// pass in blocks on up to `threads` threads (the same side on any number).
void buildSorted(uint32_t languages, std::span<const float> values, unsigned threads,
                 SortedSide& side) {
  if (languages > kMaxSideLanguages) {
    throw std::length_error("the counting engine holds at most " +
                            std::to_string(kMaxSideLanguages) + " languages");
  }
  const std::size_t n = values.size();
  // A side of 0 languages holds any series, each place's entry index in
  // place of its languages.
  side.plain = languages == 0;
  if (!side.plain && n != (languages < 2 ? 0 : uint64_t{languages} * (languages - 1) / 2)) {
    throw std::invalid_argument("a series of " + std::to_string(n) + " values for " +
                                std::to_string(languages) + " languages");
  }
  if (n > UINT32_MAX) throw std::length_error("the counting engine holds at most 2^32 values");
  threads = std::max(1u, threads);
  const auto blocks = static_cast<unsigned>(std::clamp<std::size_t>(n / kBlockPlaces, 1, threads));
  // The readers hand over finite values only; a NaN would break the order
  // the runs are found in, so the count stops rather than run on it (a
  // trap, as in computeAgreementWith: no call into the C library's exit).
  std::vector<char> finiteBlock(blocks, 0);
  runParts(blocks, [&](unsigned b) {
    finiteBlock[b] = finite(values.subspan(blockBegin(n, blocks, b),
                                           blockBegin(n, blocks, b + 1) - blockBegin(n, blocks, b)));
  });
  for (char f : finiteBlock) {
    if (f == 0) __builtin_trap();
  }
  // Each item is a value's key and its pair's languages: sorted, that is
  // the order of the series with each place's pair beside it, at 8 bytes a
  // place. On one thread it is sorted where it stands; on several, with a
  // spare array as large while the sort lasts.
  std::vector<uint64_t> items(n);
  if (side.plain) {
    runParts(blocks, [&](unsigned b) {
      for (std::size_t k = blockBegin(n, blocks, b); k < blockBegin(n, blocks, b + 1); ++k) {
        items[k] = (uint64_t{orderKey(values[k])} << 32) | k;
      }
    });
  } else {
    // Blocks of whole rows i (the pairs (i, j), j < i, from i(i-1)/2 on).
    std::vector<uint32_t> firstRow(blocks + 1, languages);
    for (uint32_t i = 1, b = 0; i < languages && b < blocks; ++i) {
      while (b < blocks && blockBegin(n, blocks, b) <= uint64_t{i} * (i - 1) / 2) firstRow[b++] = i;
    }
    runParts(blocks, [&](unsigned b) {
      for (uint32_t i = firstRow[b]; i < firstRow[b + 1]; ++i) {
        uint64_t k = uint64_t{i} * (i - 1) / 2;
        for (uint32_t j = 0; j < i; ++j, ++k) {
          items[k] = (uint64_t{orderKey(values[k])} << 32) | packLanguages(i, j);
        }
      }
    });
  }
  // An item's lower half rises with its place in the series (i(i-1)/2 + j
  // with i, j; the index itself for a plain side), so the sort by the
  // whole item is the stable sort by the key.
  if (threads <= 1) {
    sortInPlace(items);
  } else if (n > 0) {
    radixSort(items, threads);
  }
  // The languages, then the items go before the values are made (12 bytes
  // a place at most, not 16): a place's value is its pair's in the series,
  // and a run starts where the value differs from the place before's
  // (equal keys are equal values, -0.0 and 0.0 alike).
  side.languages.resize(n);
  runParts(blocks, [&](unsigned b) {
    for (std::size_t p = blockBegin(n, blocks, b); p < blockBegin(n, blocks, b + 1); ++p) {
      side.languages[p] = static_cast<uint32_t>(items[p]);
    }
  });
  std::vector<uint64_t>().swap(items);
  side.value.assign(n + kTail, 0.0f);
  // Each block's runs, then all of them in order.
  std::vector<std::vector<uint32_t>> starts(blocks);
  runParts(blocks, [&](unsigned b) {
    std::vector<uint32_t> found;
    const std::size_t begin = blockBegin(n, blocks, b);
    float before = begin > 0 ? values[side.pair(begin - 1)] : 0.0f;
    for (std::size_t p = begin; p < blockBegin(n, blocks, b + 1); ++p) {
      const float v = values[side.pair(p)];
      side.value[p] = v;
      if (p == 0 || v != before) found.push_back(static_cast<uint32_t>(p));
      before = v;
    }
    starts[b] = std::move(found);
  });
  std::size_t runs = 0;
  for (const std::vector<uint32_t>& found : starts) runs += found.size();
  side.runStart.clear();
  side.runStart.reserve(runs + 1);
  for (const std::vector<uint32_t>& found : starts) {
    side.runStart.insert(side.runStart.end(), found.begin(), found.end());
  }
  side.runStart.push_back(static_cast<uint32_t>(n));
  side.low = n > 0 ? side.value[0] : 0.0;
  side.high = n > 0 ? side.value[n - 1] : 0.0;
  side.windowPairs.assign(std::size(kSplits), 0);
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

namespace {

// Sorts a[0, n) by the whole item from bit `shift` + 8 down, the items
// above that bit all equal: one byte a pass, most significant first, each
// byte's items swapped into its place (no spare array), then each byte's
// items in turn; a few items by a comparison sort.
void sortFromByte(uint64_t* a, std::size_t n, int shift) {
  while (n > 64) {
    std::size_t begin[257] = {};
    for (std::size_t k = 0; k < n; ++k) ++begin[((a[k] >> shift) & 255) + 1];
    if (begin[((a[0] >> shift) & 255) + 1] == n) {  // a byte all share
      if (shift == 0) return;
      shift -= 8;
      continue;
    }
    for (int d = 0; d < 256; ++d) begin[d + 1] += begin[d];
    std::size_t next[256];
    std::copy(begin, begin + 256, next);
    for (int d = 0; d < 256; ++d) {
      while (next[d] < begin[d + 1]) {
        uint64_t x = a[next[d]];
        for (auto e = static_cast<int>((x >> shift) & 255); e != d;
             e = static_cast<int>((x >> shift) & 255)) {
          std::swap(x, a[next[e]++]);
        }
        a[next[d]++] = x;
      }
    }
    if (shift == 0) return;
    for (int d = 0; d < 256; ++d) sortFromByte(a + begin[d], begin[d + 1] - begin[d], shift - 8);
    return;
  }
  std::sort(a, a + n);
}

}  // namespace

void sortInPlace(std::vector<uint64_t>& items) { sortFromByte(items.data(), items.size(), 56); }

// Sorts items by their upper 32 bits, least significant digit first (11,
// 11 and 10 bits), stably, skipping a digit all items share. On several
// threads each digit's pass is cut into blocks of the items: every block
// counts its digits, and the items of a digit go out block by block in
// the order of the blocks, so that each block's keep their order and the
// output is the one-thread sort's.
void radixSort(std::vector<uint64_t>& items, unsigned threads) {
  const std::size_t n = items.size();
  constexpr std::size_t kBlockItems = std::size_t{1} << 16;
  const auto blocks = static_cast<unsigned>(std::min<std::size_t>(threads, n / kBlockItems));
  if (blocks <= 1) {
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
    return;
  }
  // The spare array is left uninitialised: each block's pass touches its
  // pages first, on its own thread.
  const std::unique_ptr<uint64_t[]> spare(new uint64_t[n]);
  uint64_t* from = items.data();
  uint64_t* to = spare.get();
  auto begin = [&](unsigned b) { return n * b / blocks; };
  std::vector<std::vector<std::size_t>> count(blocks, std::vector<std::size_t>(2048));
  for (int digit = 0; digit < 3; ++digit) {
    const int shift = 32 + 11 * digit;
    runParts(blocks, [&](unsigned b) {
      std::vector<std::size_t> c(2048, 0);
      for (std::size_t k = begin(b); k < begin(b + 1); ++k) ++c[(from[k] >> shift) & 2047];
      count[b] = std::move(c);
    });
    const std::size_t first = (from[0] >> shift) & 2047;
    std::size_t shared = 0;
    for (unsigned b = 0; b < blocks; ++b) shared += count[b][first];
    if (shared == n) continue;
    std::size_t start = 0;
    for (std::size_t d = 0; d < 2048; ++d) {
      for (unsigned b = 0; b < blocks; ++b) {
        const std::size_t size = count[b][d];
        count[b][d] = start;
        start += size;
      }
    }
    runParts(blocks, [&](unsigned b) {
      std::vector<std::size_t> at = count[b];
      for (std::size_t k = begin(b); k < begin(b + 1); ++k) {
        to[at[(from[k] >> shift) & 2047]++] = from[k];
      }
    });
    std::swap(from, to);
  }
  if (from != items.data()) {
    runParts(blocks, [&](unsigned b) {
      std::copy(from + begin(b), from + begin(b + 1), items.data() + begin(b));
    });
  }
}

std::span<const Split> bandSplits() { return kSplits; }

double leastGap(const SortedSide& side) {
  double least = INFINITY;
  for (std::size_t r = 1; r < side.runs(); ++r) {
    least = std::min(least, static_cast<double>(side.value[side.runStart[r]]) -
                                static_cast<double>(side.value[side.runStart[r - 1]]));
  }
  return least;
}

uint64_t measureWindows(const SortedSide& side, double w, std::vector<uint32_t>* end) {
  const std::size_t runs = side.runs();
  if (end != nullptr) end->resize(runs);
  std::size_t e = 0;
  uint64_t pairs = 0;
  for (std::size_t r = 0; r < runs; ++r) {
    const double from = side.value[side.runStart[r]];
    e = std::max(e, r + 1);
    while (e < runs && static_cast<double>(side.value[side.runStart[e]]) - from <= w) ++e;
    if (end != nullptr) (*end)[r] = static_cast<uint32_t>(e);
    pairs += uint64_t{side.runStart[r + 1] - side.runStart[r]} *
             (side.runStart[e] - side.runStart[r + 1]);
  }
  return pairs;
}

std::span<const uint32_t> Windows::ends(const SortedSide& side, double width) const {
  std::call_once(measured_, [&] { measureWindows(side, width, &end_); });
  return end_;
}

TreeSide::TreeSide(uint32_t languages, std::span<const float> distances, const MatrixSide& matrix,
                   unsigned threads)
    : languages_(languages), values_(distances) {
  buildSorted(languages, values_, threads, sorted_);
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
  sorted_.windowPairs[split_] = measureWindows(sorted_, kSplits[split_].tree, nullptr);
}

std::span<const uint32_t> TreeSide::windowEnd() const {
  return windows_.ends(sorted_, kSplits[split_].tree);
}

MatrixSide::MatrixSide(uint32_t languages, std::span<const float> distances, unsigned threads)
    : languages_(languages),
      values_(distances),
      windows_(std::make_unique<Windows[]>(std::size(kSplits))) {
  threads = std::max(1u, threads);
  buildSorted(languages, values_, threads, sorted_);
  // Every split's windows, each on a thread where there are enough.
  constexpr auto kSplitCount = static_cast<unsigned>(std::size(kSplits));
  const auto splitParts = static_cast<unsigned>(
      std::clamp<std::size_t>(std::min<std::size_t>(threads, sorted_.places() / kBlockPlaces), 1,
                              kSplitCount));
  runParts(splitParts, [&](unsigned part) {
    for (unsigned s = part; s < kSplitCount; s += splitParts) {
      sorted_.windowPairs[s] = measureWindows(sorted_, kSplits[s].matrix, nullptr);
    }
  });
  // Each pair's rank, in blocks of whole runs.
  rank_.resize(values_.size());
  const std::size_t n = sorted_.places();
  const auto blocks = static_cast<unsigned>(std::clamp<std::size_t>(n / kBlockPlaces, 1, threads));
  std::vector<std::size_t> firstRun(blocks + 1, sorted_.runs());
  for (std::size_t r = 0, b = 0; r < sorted_.runs() && b < blocks; ++r) {
    while (b < blocks && blockBegin(n, blocks, static_cast<unsigned>(b)) <= sorted_.runStart[r]) {
      firstRun[b++] = r;
    }
  }
  runParts(blocks, [&](unsigned b) {
    for (std::size_t r = firstRun[b]; r < firstRun[b + 1]; ++r) {
      for (uint32_t p = sorted_.runStart[r]; p < sorted_.runStart[r + 1]; ++p) {
        rank_[sorted_.pair(p)] = static_cast<uint32_t>(r);
      }
    }
  });
  ranks_ = static_cast<uint32_t>(sorted_.runs());
}

std::span<const uint32_t> MatrixSide::windowEnd(std::size_t split) const {
  return windows_[split].ends(sorted_, kSplits[split].matrix);
}

}  // namespace treeagree::engine
