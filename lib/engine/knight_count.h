// Knight's count of one sorted series against the ranks of the other on
// several threads: the series' order cut into blocks of whole runs, each
// block's own pairs of pairs counted by countSigns on a rank of its own,
// and the pairs of pairs across blocks counted in the other series' order,
// where a pass over its ranks sees, for every place, how many places of
// each block have a lower rank. Every count is an exact integer, a sum of
// the same pairs of pairs however the work is cut, so the result is the
// one-thread count's whatever the number of threads.
#ifndef TREEAGREE_LIB_ENGINE_KNIGHT_COUNT_H_
#define TREEAGREE_LIB_ENGINE_KNIGHT_COUNT_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/parts.h"
#include "engine/sorted_side.h"

namespace treeagree::engine {

// Blocks of fewer places than this are not worth a thread of their own.
inline constexpr std::size_t kKnightBlockPlaces = 1 << 15;
// The blocks a count is cut into: each is a byte of every pair.
inline constexpr unsigned kMaxKnightBlocks = 255;

// What the count keeps from count to count: on one thread countSigns's
// scratch; in blocks each pair's block and rank within its block, both
// indexed by the other series' pair.
struct KnightArrays {
  std::vector<uint32_t> fenwick, kept;
  std::vector<uint8_t> block;
  std::vector<uint32_t> local;
};

// The places [0, places) cut into at most `parts` parts of whole runs
// (runStart as in SortedSide) of about equal numbers of places: the first
// place of each part, then `places`. No part is empty.
std::vector<uint32_t> cutAtRuns(std::span<const uint32_t> runStart, unsigned parts);

// countSigns of `side`'s runs against the ranks of `other` (a sorted side
// of as many places, whose runs are the ranks: rank[k] is the run of its
// pair k), on `blocks` blocks of `side` and as many parts of `other`, each
// run on a thread of its own. pairOf(p) is the pair (other.pair's
// numbering) at place p of `side`, asked from any of the threads; met(p,
// k) is told that place p holds pair k at least once for every place (a
// caller keeps what it needs of the pair beside the place). With one
// block (or one run) it is countSigns on the calling thread itself.
template <typename PairOf, typename Met>
void countSignsInBlocks(const SortedSide& side, const SortedSide& other,
                        std::span<const uint32_t> rank, PairOf pairOf, Met met, unsigned blocks,
                        KnightArrays& arrays, int64_t& positive, int64_t& negative) {
  const std::size_t n = side.places();
  blocks = std::min(blocks, kMaxKnightBlocks);
  const std::vector<uint32_t> cut = blocks > 1 ? cutAtRuns(side.runStart, blocks)
                                               : std::vector<uint32_t>{};
  if (cut.size() <= 2) {
    countSigns(side.runStart,
               [&](uint32_t p) {
                 const uint64_t k = pairOf(p);
                 met(p, k);
                 return rank[k];
               },
               static_cast<uint32_t>(other.runs()), arrays.fenwick, arrays.kept, positive,
               negative);
    return;
  }
  blocks = static_cast<unsigned>(cut.size() - 1);
  arrays.block.resize(n);
  arrays.local.resize(n);
  uint8_t* blockOf = arrays.block.data();
  uint32_t* local = arrays.local.data();
  // The other series in as many parts; each pair's block, and how many
  // places of each block each part holds (a pair's part found from its
  // rank, the part's runs being ranks).
  const std::vector<uint32_t> otherCut = cutAtRuns(other.runStart, blocks);
  const auto parts = static_cast<unsigned>(otherCut.size() - 1);
  std::vector<uint32_t> partRuns(parts);
  for (unsigned c = 0; c < parts; ++c) {
    partRuns[c] = static_cast<uint32_t>(
        std::lower_bound(other.runStart.begin(), other.runStart.end(), otherCut[c]) -
        other.runStart.begin());
  }
  std::vector<std::vector<uint64_t>> seen(parts, std::vector<uint64_t>(blocks + 1, 0));
  // In as many slices of equal numbers of places, whatever the blocks'
  // sizes (a run can make a block of most places): each slice's counts a
  // block it meets and part.
  struct Held {
    unsigned firstBlock = 0;
    std::vector<uint64_t> count;  // [block - firstBlock][part]
  };
  std::vector<Held> held(blocks);
  runParts(blocks, [&](unsigned h) {
    const auto begin = static_cast<uint32_t>(uint64_t{n} * h / blocks);
    const auto end = static_cast<uint32_t>(uint64_t{n} * (h + 1) / blocks);
    if (begin == end) return;
    const auto blockAt = [&](uint32_t p) {
      return static_cast<unsigned>(std::upper_bound(cut.begin(), cut.end(), p) - cut.begin() - 1);
    };
    const unsigned first = blockAt(begin);
    std::vector<uint64_t> count(std::size_t{blockAt(end - 1) - first + 1} * parts, 0);
    unsigned b = first;
    for (uint32_t p = begin; p < end; ++p) {
      while (p >= cut[b + 1]) ++b;
      const uint64_t k = pairOf(p);
      met(p, k);
      blockOf[k] = static_cast<uint8_t>(b);
      unsigned c = 0;
      for (unsigned x = 1; x < parts; ++x) c += rank[k] >= partRuns[x];
      ++count[std::size_t{b - first} * parts + c];
    }
    held[h] = {first, std::move(count)};
  });
  for (const Held& h : held) {
    for (std::size_t e = 0; e < h.count.size(); ++e) {
      seen[e % parts][h.firstBlock + e / parts] += h.count[e];
    }
  }
  // Part c starts with the places of every block in the parts before it.
  for (unsigned b = 0; b < blocks; ++b) {
    uint64_t before = 0;
    for (unsigned c = 0; c < parts; ++c) {
      const uint64_t here = seen[c][b];
      seen[c][b] = before;
      before += here;
    }
  }
  // Across blocks: run of equal other values by run, each place against
  // the places of lower rank, a Fenwick tree over the blocks giving those
  // of earlier blocks (ordered alike: an earlier block's values are lower)
  // and of later ones (ordered oppositely). A place's rank within its
  // block is the places of its block below it, the same for equal values.
  std::vector<int64_t> pos(parts + blocks, 0), neg(parts + blocks, 0);
  runParts(parts, [&](unsigned c) {
    std::vector<uint64_t> count = seen[c];
    std::vector<uint64_t> tree(blocks + 1, 0);
    uint64_t total = 0;
    for (unsigned b = 0; b < blocks; ++b) {
      total += count[b];
      for (unsigned x = b + 1; x <= blocks; x += x & (0u - x)) tree[x] += count[b];
    }
    const auto first = static_cast<std::size_t>(
        std::upper_bound(other.runStart.begin(), other.runStart.end(), otherCut[c]) -
        other.runStart.begin() - 1);
    int64_t alike = 0, opposite = 0;
    for (std::size_t r = first; other.runStart[r] < otherCut[c + 1]; ++r) {
      const uint32_t begin = other.runStart[r], end = other.runStart[r + 1];
      for (uint32_t q = begin; q < end; ++q) {
        const uint64_t k = other.pair(q);
        const unsigned b = blockOf[k];
        local[k] = static_cast<uint32_t>(count[b]);
        uint64_t below = 0;
        for (unsigned x = b; x > 0; x &= x - 1) below += tree[x];
        alike += static_cast<int64_t>(below);
        opposite += static_cast<int64_t>(total - below - count[b]);
      }
      for (uint32_t q = begin; q < end; ++q) {
        const unsigned b = blockOf[other.pair(q)];
        ++count[b];
        for (unsigned x = b + 1; x <= blocks; x += x & (0u - x)) ++tree[x];
      }
      total += end - begin;
    }
    pos[c] = alike;
    neg[c] = opposite;
  });
  // Within each block, on the ranks within it.
  runParts(blocks, [&](unsigned b) {
    const auto firstRun = static_cast<std::size_t>(
        std::lower_bound(side.runStart.begin(), side.runStart.end(), cut[b]) -
        side.runStart.begin());
    const auto lastRun = static_cast<std::size_t>(
        std::lower_bound(side.runStart.begin(), side.runStart.end(), cut[b + 1]) -
        side.runStart.begin());
    std::vector<uint32_t> fenwick, kept;
    // (Summed here and stored once: the parts' sums share cache lines.)
    int64_t alike = 0, opposite = 0;
    countSigns(std::span<const uint32_t>(side.runStart).subspan(firstRun, lastRun - firstRun + 1),
               [&](uint32_t p) { return local[pairOf(p)]; }, cut[b + 1] - cut[b], fenwick, kept,
               alike, opposite, false);
    pos[parts + b] = alike;
    neg[parts + b] = opposite;
  });
  for (std::size_t k = 0; k < pos.size(); ++k) {
    positive += pos[k];
    negative += neg[k];
  }
}

}  // namespace treeagree::engine

#endif  // TREEAGREE_LIB_ENGINE_KNIGHT_COUNT_H_
