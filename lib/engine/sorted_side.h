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

// One series sorted, its runs of equal values and, for every split, the end
// of the window after each run.
struct SortedSide {
  std::vector<float> value;     // ascending
  std::vector<uint32_t> pair;   // the pair index of each sorted place
  std::vector<uint32_t> first;  // the pair's languages (i, j), i > j
  std::vector<uint32_t> second;
  std::vector<uint32_t> runStart;  // run r is [runStart[r], runStart[r + 1])
  // [split][run]: a run index; the matrix has every split's, a tree only
  // its own split's.
  std::vector<std::vector<uint32_t>> windowEnd;
  std::vector<uint64_t> windowPairs;  // [split]
  double low = 0, high = 0;           // the range of the values
  std::size_t runs() const { return runStart.size() - 1; }
};

// Knight's count of the pairs of pairs of a sorted series ordered alike in
// the other series (P > 0) and oppositely (P < 0): run of equal values by
// run, each place against the places of the earlier runs through a
// Fenwick tree of their other ranks; rank[p] is the dense rank (0 …
// ranks - 1) of place p's other value. fenwick and seen are scratch.
void countSigns(std::span<const uint32_t> runStart, const uint32_t* rank, uint32_t ranks,
                std::vector<uint32_t>& fenwick, std::vector<uint32_t>& seen, int64_t& positive,
                int64_t& negative);

class MatrixSide;

// The tree distances of one tree, in pair order, sorted, with the windows of
// the split that suits it and `matrix` best (the fewest pairs of pairs).
class TreeSide {
 public:
  TreeSide(uint32_t languages, std::span<const float> distances, const MatrixSide& matrix);
  std::size_t split() const { return split_; }
  uint32_t languages() const { return languages_; }
  std::span<const float> values() const { return values_; }
  const SortedSide& sorted() const { return sorted_; }

 private:
  uint32_t languages_;
  std::vector<float> values_;
  SortedSide sorted_;
  std::size_t split_ = 0;
};

// The matrix distances in pair order, sorted, with the dense rank of each
// pair's value (equal values share a rank; -0.0 and 0.0 are equal).
class MatrixSide {
 public:
  MatrixSide(uint32_t languages, std::span<const float> distances);
  uint32_t languages() const { return languages_; }
  std::span<const float> values() const { return values_; }
  const SortedSide& sorted() const { return sorted_; }
  std::span<const uint32_t> rank() const { return rank_; }
  uint32_t ranks() const { return ranks_; }

 private:
  uint32_t languages_;
  std::vector<float> values_;
  std::vector<uint32_t> rank_;
  uint32_t ranks_ = 0;
  SortedSide sorted_;
};

}  // namespace treeagree::engine

#endif  // TREEAGREE_LIB_ENGINE_SORTED_SIDE_H_
