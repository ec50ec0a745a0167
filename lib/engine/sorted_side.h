// The two series as the engine counts them: each sorted once, with its runs
// of equal values and the windows of the band after each run (see
// docs/engine.md). Permuting the matrix's languages moves matrix values
// between pairs but changes neither the set of matrix values nor the tree
// values, so a tree's side and the matrix's side serve every permutation.
#ifndef TREEAGREE_LIB_ENGINE_SORTED_SIDE_H_
#define TREEAGREE_LIB_ENGINE_SORTED_SIDE_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace treeagree::engine {

// Readable values after the last sorted place, for the vector loops.
inline constexpr std::size_t kTail = 8;

// A key whose unsigned order is the order of the finite floats, with -0.0
// and 0.0 on the same key.
inline uint32_t orderKey(float value) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  if ((bits << 1) == 0) bits = 0;
  const uint32_t sign = 0u - (bits >> 31);
  return bits ^ (sign | 0x80000000u);
}

// Sorts items by their upper 32 bits, stably, on up to `threads` threads
// (the same order on any number).
void radixSort(std::vector<uint64_t>& items, unsigned threads = 1);

// Sorts items by their whole 64 bits where they stand, with no spare array
// (items whose lower halves are distinct and rise with their order come
// out in radixSort's order).
void sortInPlace(std::vector<uint64_t>& items);

// Widths the engine may split the band with (tree width, matrix width).
struct Split {
  double tree;
  double matrix;
};
std::span<const Split> bandSplits();

// The languages (i, j), i > j, of a pair in 32 bits, i in the upper half:
// the engine holds sides of up to kMaxSideLanguages languages. Each sorted
// place keeps only this word (and its value): its pair index is
// i(i-1)/2 + j, a multiplication away, and a permutation moves i and j.
inline constexpr uint32_t kMaxSideLanguages = 65536;
inline uint32_t packLanguages(uint32_t i, uint32_t j) { return (i << 16) | j; }
inline uint32_t firstLanguage(uint32_t packed) { return packed >> 16; }
inline uint32_t secondLanguage(uint32_t packed) { return packed & 0xFFFFu; }
inline uint64_t packedPairIndex(uint32_t packed) {
  const uint64_t i = packed >> 16;
  return i * (i - 1) / 2 + (packed & 0xFFFFu);
}

// One series sorted, its runs of equal values and, for every split, the
// pairs of pairs its windows hold (the windows' ends themselves are
// measured only for a count that walks them: Windows).
struct SortedSide {
  std::vector<float> value;  // ascending, kTail zeros after the last
  // The pair of each sorted place (packLanguages); for a side of 0
  // languages, which holds any series (`plain`), the entry's index.
  std::vector<uint32_t> languages;
  bool plain = false;
  std::vector<uint32_t> runStart;  // run r is [runStart[r], runStart[r + 1])
  std::vector<uint64_t> windowPairs;  // [split]; a tree has only its own split's
  double low = 0, high = 0;           // the range of the values
  std::size_t places() const { return languages.size(); }
  std::size_t runs() const { return runStart.size() - 1; }
  // Place p's entry in the series (its pair index), and its pair's two
  // languages (not for a plain side).
  uint64_t pair(std::size_t p) const {
    return plain ? languages[p] : packedPairIndex(languages[p]);
  }
  uint32_t first(std::size_t p) const { return firstLanguage(languages[p]); }
  uint32_t second(std::size_t p) const { return secondLanguage(languages[p]); }
};

// The least change between two different values of the side, fl(v' - v)
// over neighbouring values v < v' (infinite for fewer than two values):
// fl(y - x) for x < y is at least fl(v' - v) for v the greatest value at
// most x and v' the next one (fl(y - x) is monotone in y and in -x).
double leastGap(const SortedSide& side);

// The window after each run of `side` (its value and runStart) for width
// w: the pairs of pairs the windows hold and, where `end` is given, each
// window's end (a run index).
uint64_t measureWindows(const SortedSide& side, double w, std::vector<uint32_t>* end);

// The end of the window after each run (a run index) for one split's width,
// measured once, on first use, by whichever thread asks first: a count by
// buckets or by the hierarchy never walks the windows, and most of a
// matrix's splits are never chosen, so their ends would only take memory
// (a word a run, and a matrix of distinct values has a run a pair).
class Windows {
 public:
  std::span<const uint32_t> ends(const SortedSide& side, double width) const;

 private:
  mutable std::once_flag measured_;
  mutable std::vector<uint32_t> end_;
};

// Knight's count of the pairs of pairs of a sorted series ordered alike in
// the other series (P > 0) and oppositely (P < 0): run of equal values by
// run, each place against the places of the earlier runs through a
// Fenwick tree of their other ranks. rankOf(p) is the dense rank (0 …
// ranks - 1) of place p's other value, asked for every place as it is met
// and, for a run of more than kKeptRanks places, once more when the run is
// added (a shorter run's are kept in `kept`): a caller may look ranks up
// as they are met rather than store them all. fenwick and kept are
// scratch; the places at a rank are the difference of its node and the
// nodes below it that the node covers, so no count a rank is kept. Without
// askEvery the first run's places, which meet no earlier place, are not
// asked, nor the last run added, which no later place meets (the same
// counts, for a caller that needs no rank asked of every place).
inline constexpr uint32_t kKeptRanks = 4096;
template <typename RankOf>
void countSigns(std::span<const uint32_t> runStart, RankOf rankOf, uint32_t ranks,
                std::vector<uint32_t>& fenwick, std::vector<uint32_t>& kept, int64_t& positive,
                int64_t& negative, bool askEvery = true) {
  fenwick.assign(ranks + 1, 0);
  kept.resize(kKeptRanks);
  uint32_t* tree = fenwick.data();
  uint64_t inserted = 0;
  for (std::size_t r = 0; r + 1 < runStart.size(); ++r) {
    const uint32_t begin = runStart[r], end = runStart[r + 1];
    const bool last = r + 2 == runStart.size();
    if (!askEvery && r == 0) {
      if (last) break;
      for (uint32_t p = begin; p < end; ++p) {
        for (uint32_t x = rankOf(p) + 1; x <= ranks; x += x & (0u - x)) ++tree[x];
      }
      inserted += end - begin;
      continue;
    }
    const bool keep = end - begin <= kKeptRanks;
    for (uint32_t p = begin; p < end; ++p) {
      const uint32_t rank = rankOf(p);
      if (keep) kept[p - begin] = rank;
      // Node rank + 1 holds the ranks (stop, rank]; the sum down from rank
      // those of (stop, rank).
      uint64_t below = 0;
      for (uint32_t x = rank; x > 0; x &= x - 1) below += tree[x];
      const uint32_t stop = (rank + 1) & rank;
      uint64_t at = tree[rank + 1];
      for (uint32_t x = rank; x > stop; x &= x - 1) at -= tree[x];
      positive += static_cast<int64_t>(below);
      negative += static_cast<int64_t>(inserted - below - at);
    }
    if (!askEvery && last) break;
    for (uint32_t p = begin; p < end; ++p) {
      const uint32_t rank = keep ? kept[p - begin] : rankOf(p);
      for (uint32_t x = rank + 1; x <= ranks; x += x & (0u - x)) ++tree[x];
    }
    inserted += end - begin;
  }
}

class MatrixSide;

// The tree distances of one tree, in pair order, sorted, with the windows of
// the split that suits it and `matrix` best (the fewest pairs of pairs);
// with 0 languages, any series of the matrix's length. The distances are
// the caller's, read where they stand: they must outlive the side,
// unchanged. Built on up to `threads` threads, the same side on any number.
class TreeSide {
 public:
  TreeSide(uint32_t languages, std::span<const float> distances, const MatrixSide& matrix,
           unsigned threads = 1);
  std::size_t split() const { return split_; }
  uint32_t languages() const { return languages_; }
  std::span<const float> values() const { return values_; }
  const SortedSide& sorted() const { return sorted_; }
  // The ends of the windows of split().
  std::span<const uint32_t> windowEnd() const;

 private:
  uint32_t languages_;
  std::span<const float> values_;
  SortedSide sorted_;
  std::size_t split_ = 0;
  Windows windows_;
};

// The matrix distances in pair order, sorted, with the dense rank of each
// pair's value (equal values share a rank; -0.0 and 0.0 are equal). The
// distances are the caller's, and the threads, as for TreeSide.
class MatrixSide {
 public:
  MatrixSide(uint32_t languages, std::span<const float> distances, unsigned threads = 1);
  uint32_t languages() const { return languages_; }
  std::span<const float> values() const { return values_; }
  const SortedSide& sorted() const { return sorted_; }
  std::span<const uint32_t> rank() const { return rank_; }
  uint32_t ranks() const { return ranks_; }
  // The ends of the windows of a split.
  std::span<const uint32_t> windowEnd(std::size_t split) const;

 private:
  uint32_t languages_;
  std::span<const float> values_;
  std::vector<uint32_t> rank_;
  uint32_t ranks_ = 0;
  SortedSide sorted_;
  std::unique_ptr<Windows[]> windows_;  // [split]
};

}  // namespace treeagree::engine

#endif  // TREEAGREE_LIB_ENGINE_SORTED_SIDE_H_
