// libFuzzer target for the counting engine of treeagree-stats: any bytes
// as a tree series, a matrix series and a permutation of the matrix's
// languages, counted by the engine in every way it can count (windows
// enumerated or by buckets, with the parts in the band counted by their
// sizes or tested, vector or portable loops, screened in single precision
// or not, one thread or several), first as given and then permuted with the
// same scratch, and each count must equal the enumeration of every pair of
// pairs. The values are small multiples of steps chosen so that products of
// changes fall on and around the tie band's edges, where a wrong window or
// a wrong bound on a bucket shows. Traps on a difference; the sanitizers
// catch the rest.
#include <array>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "engine_samples.h"
#include "engine/engine.h"

namespace {

using namespace treeagree::engine;
using treeagree::sample::permuted;

// Steps whose products with one another lie at 1e-4 or just off it (0.01 x
// 0.01, 0.0026 x 0.04 ...), and two far apart in scale.
constexpr std::array<float, 8> kSteps = {0.0001f, 0.0026f, 0.01f, 0.04f,
                                         0.37f,   1.0f,    3.7f,  0.0000013f};

struct Bytes {
  const uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
  // Past the end every byte reads as 0.
  uint8_t next() { return at < size ? data[at++] : 0; }
};

float value(Bytes& in, bool negatives) {
  const uint8_t a = in.next(), b = in.next();
  float v = static_cast<float>(a & 31) * kSteps[a >> 5] + static_cast<float>(b & 15) * kSteps[b >> 5];
  if (negatives && (b & 16)) v = -v;
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Bytes in{data, size};
  const uint8_t head = in.next();
  const uint32_t n = 2 + head % 39;  // up to 40 languages: 780 pairs
  const bool negatives = (head & 0x80) != 0;
  // One byte picks a single value for the whole tree series (all tied).
  const bool constantTree = (in.next() & 7) == 0;
  std::vector<float> tree(pairCount(n)), matrix(pairCount(n));
  for (float& v : tree) v = value(in, negatives);
  if (constantTree) std::fill(tree.begin(), tree.end(), tree[0]);
  for (float& v : matrix) v = value(in, negatives);
  std::vector<uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  for (uint32_t i = n - 1; i >= 1; --i) std::swap(order[i], order[in.next() % (i + 1)]);

  const PairCounts expected = enumerateCounts(tree, matrix);
  const PairCounts expectedPermuted = enumerateCounts(tree, permuted(n, matrix, order));
  const MatrixSide matrixSide(n, matrix);
  const TreeSide treeSide(n, tree, matrixSide);
  for (auto bucketing :
       {CountScratch::Bucketing::kNever, CountScratch::Bucketing::kAlways,
        CountScratch::Bucketing::kAlwaysByParts, CountScratch::Bucketing::kLargeWindows,
        CountScratch::Bucketing::kHierarchy, CountScratch::Bucketing::kHierarchyByParts}) {
    for (bool screening : {true, false}) {
      for (unsigned threads : {1u, 3u}) {
        for (bool vectorLoops : {true, false}) {
          CountScratch scratch;
          scratch.setBucketing(bucketing);
          scratch.setScreening(screening);
          scratch.setThreads(threads);
          scratch.setVectorLoops(vectorLoops);
          if (!(scratch.count(treeSide, matrixSide) == expected)) __builtin_trap();
          if (!(scratch.count(treeSide, matrixSide, order) == expectedPermuted)) {
            __builtin_trap();
          }
        }
      }
    }
  }
  return 0;
}
