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

// Sorts items by their upper 32 bits, stably.
void radixSort(std::vector<uint64_t>& items);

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
  std::vector<float> value;        // ascending, kTail zeros after the last
  std::vector<uint32_t> languages;  // the pair of each sorted place (packLanguages)
  std::vector<uint32_t> runStart;  // run r is [runStart[r], runStart[r + 1])
  std::vector<uint64_t> windowPairs;  // [split]; a tree has only its own split's
  double low = 0, high = 0;           // the range of the values
  std::size_t places() const { return languages.size(); }
  std::size_t runs() const { return runStart.size() - 1; }
};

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

class MatrixSide;

// The tree distances of one tree, in pair order, sorted, with the windows of
// the split that suits it and `matrix` best (the fewest pairs of pairs).
// The distances are the caller's, read where they stand: they must outlive
// the side, unchanged.
class TreeSide {
 public:
  TreeSide(uint32_t languages, std::span<const float> distances, const MatrixSide& matrix);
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
// distances are the caller's, as for TreeSide.
class MatrixSide {
 public:
  MatrixSide(uint32_t languages, std::span<const float> distances);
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
