// Random data for the tests and the benchmark of the counting engine: the
// path distances of a random binary tree, the shape of data its count by
// buckets is made for (branch lengths of four decimals, so that the band is
// dense and buckets hold many ties), random orders of the languages, and
// a matrix series permuted by one.
// Header-only: nothing here is part of a tool.
#ifndef TREEAGREE_TESTS_SUPPORT_ENGINE_SAMPLES_H_
#define TREEAGREE_TESTS_SUPPORT_ENGINE_SAMPLES_H_

#include <cstddef>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace treeagree::sample {

// The tree joins random pairs of the open nodes until one is left; each
// branch is 0.0001 to 0.2 long, in steps of 0.0001. Entry i(i-1)/2 + j
// (i > j, languages from 0) is the path between leaves i and j, summed as
// i's way up to their meeting node plus j's. Draws from `g`, which the
// caller may go on drawing from.
inline std::vector<double> randomTreeDistances(uint32_t n, std::mt19937_64& g) {
  std::vector<int> parent(2 * n, -1);
  std::vector<double> length(2 * n);
  std::vector<int> open(n);
  for (uint32_t k = 0; k < n; ++k) open[k] = static_cast<int>(k);
  int next = static_cast<int>(n);
  while (open.size() > 1) {
    for (int side = 0; side < 2; ++side) {
      const std::size_t k = g() % open.size();
      parent[open[k]] = next;
      length[open[k]] = static_cast<double>(1 + g() % 2000) / 1e4;
      open.erase(open.begin() + static_cast<long>(k));
    }
    open.push_back(next++);
  }
  // Each leaf's distance to each of its ancestors (-1: not an ancestor).
  std::vector<std::vector<double>> up(n, std::vector<double>(2 * n, -1));
  for (uint32_t leaf = 0; leaf < n; ++leaf) {
    double d = 0;
    for (int x = static_cast<int>(leaf); x != -1; d += length[x], x = parent[x]) up[leaf][x] = d;
  }
  std::vector<double> distance;
  distance.reserve(n < 2 ? 0 : std::size_t{n} * (n - 1) / 2);
  for (uint32_t i = 1; i < n; ++i) {
    for (uint32_t j = 0; j < i; ++j) {
      int x = static_cast<int>(i);
      while (up[j][x] < 0) x = parent[x];
      distance.push_back(up[i][x] + up[j][x]);
    }
  }
  return distance;
}

// A permutation of 0 .. n-1, drawn by Fisher-Yates from `g`.
inline std::vector<uint32_t> shuffled(uint32_t n, std::mt19937_64& g) {
  std::vector<uint32_t> order(n);
  for (uint32_t i = 0; i < n; ++i) order[i] = i;
  for (uint32_t i = n - 1; i >= 1 && n > 1; --i) std::swap(order[i], order[g() % (i + 1)]);
  return order;
}

// The matrix series whose language i is language order[i] of `matrix`, as
// the engine's count under that permutation reads it: written out pair by
// pair, for the tests to compare against.
inline std::vector<float> permuted(uint32_t n, const std::vector<float>& matrix,
                                   const std::vector<uint32_t>& order) {
  std::vector<float> out(matrix.size());
  for (uint32_t i = 1; i < n; ++i) {
    for (uint32_t j = 0; j < i; ++j) {
      out[engine::pairIndex(i, j)] = matrix[engine::pairIndex(order[i], order[j])];
    }
  }
  return out;
}

}  // namespace treeagree::sample

#endif  // TREEAGREE_TESTS_SUPPORT_ENGINE_SAMPLES_H_
