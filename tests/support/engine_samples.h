// Random data for the tests and the benchmark of the counting engine: the
// path distances of a random binary tree, the shape of data its count by
// buckets is made for (branch lengths of four decimals, so that the band is
// dense and buckets hold many ties), random orders of the languages, and
// a matrix series permuted by one.
// Header-only: nothing here is part of a tool.
#ifndef TREEAGREE_TESTS_SUPPORT_ENGINE_SAMPLES_H_
#define TREEAGREE_TESTS_SUPPORT_ENGINE_SAMPLES_H_

#include <algorithm>
#include <cmath>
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

// The hard shapes of real data for the engine (and their benchmark): each
// a tree series and a matrix series over n languages, in pair order.
struct Shape {
  std::vector<float> tree, matrix;
};

// Noisy distances of points on the plane (four decimals), and the
// ultrametric tree UPGMA builds from them: its n - 1 heights give few
// tree values, most pairs sharing the few near the root, and equal
// heights that single-precision sums make almost equal. The merges are
// found by nearest-neighbour chains (UPGMA's distances are reducible), so
// n of several thousand take seconds.
inline Shape upgmaShape(uint32_t n, std::mt19937_64& g) {
  std::uniform_real_distribution<double> unit(0, 1), noise(0, 0.1);
  std::vector<double> x(n), y(n);
  for (uint32_t k = 0; k < n; ++k) {
    x[k] = unit(g);
    y[k] = unit(g);
  }
  Shape shape;
  const std::size_t pairs = n < 2 ? 0 : std::size_t{n} * (n - 1) / 2;
  shape.matrix.resize(pairs);
  shape.tree.resize(pairs);
  // Cluster distances, full square, and the members of each cluster.
  std::vector<double> d(std::size_t{n} * n, 0);
  for (uint32_t i = 1; i < n; ++i) {
    for (uint32_t j = 0; j < i; ++j) {
      const double v =
          std::round((std::hypot(x[i] - x[j], y[i] - y[j]) + noise(g)) * 1e4) / 1e4;
      shape.matrix[engine::pairIndex(i, j)] = static_cast<float>(v);
      d[std::size_t{i} * n + j] = d[std::size_t{j} * n + i] = v;
    }
  }
  std::vector<std::vector<uint32_t>> members(n);
  std::vector<std::size_t> size(n, 1);
  std::vector<bool> alive(n, true);
  for (uint32_t k = 0; k < n; ++k) members[k] = {k};
  std::vector<uint32_t> chain;
  for (uint32_t merges = 0; merges + 1 < n; ++merges) {
    if (chain.empty()) {
      for (uint32_t k = 0; k < n; ++k) {
        if (alive[k]) {
          chain.push_back(k);
          break;
        }
      }
    }
    uint32_t a = 0, b = 0;
    for (;;) {
      const uint32_t c = chain.back();
      uint32_t best = c;
      double bestD = 0;
      for (uint32_t k = 0; k < n; ++k) {
        if (k == c || !alive[k]) continue;
        const double v = d[std::size_t{c} * n + k];
        if (best == c || v < bestD ||
            (v == bestD && chain.size() > 1 && k == chain[chain.size() - 2])) {
          best = k;
          bestD = v;
        }
      }
      if (chain.size() > 1 && best == chain[chain.size() - 2]) {
        a = c;
        b = best;
        chain.pop_back();
        chain.pop_back();
        break;
      }
      chain.push_back(best);
    }
    // Every pair across the two clusters meets at this height.
    const double height = d[std::size_t{a} * n + b];
    for (uint32_t i : members[a]) {
      for (uint32_t j : members[b]) {
        shape.tree[engine::pairIndex(i, j)] = static_cast<float>(height);
      }
    }
    for (uint32_t k = 0; k < n; ++k) {
      if (!alive[k] || k == a || k == b) continue;
      const double v = (d[std::size_t{a} * n + k] * static_cast<double>(size[a]) +
                        d[std::size_t{b} * n + k] * static_cast<double>(size[b])) /
                       static_cast<double>(size[a] + size[b]);
      d[std::size_t{a} * n + k] = d[std::size_t{k} * n + a] = v;
    }
    size[a] += size[b];
    members[a].insert(members[a].end(), members[b].begin(), members[b].end());
    members[b].clear();
    alive[b] = false;
  }
  return shape;
}

// A caterpillar with unit branch lengths (the path between leaves i and j
// is |i - j| + 1 long, the ends aside: n - 1 distinct values, the smallest
// shared by the most pairs) against a matrix of cognate shares from
// 200-word lists (multiples of 1/200: 201 values at most) that follow the
// caterpillar's order with noise.
inline Shape caterpillarShape(uint32_t n, std::mt19937_64& g) {
  std::normal_distribution<double> noise(0, 20);
  Shape shape;
  for (uint32_t i = 1; i < n; ++i) {
    for (uint32_t j = 0; j < i; ++j) {
      const double path = static_cast<double>(i - j) + 1;
      shape.tree.push_back(static_cast<float>(path));
      const double shared = std::clamp(std::round(200 - path * 150 / n + noise(g)), 0.0, 200.0);
      shape.matrix.push_back(static_cast<float>(1 - shared / 200));
    }
  }
  return shape;
}

// The random tree's shape (the tree's path distances against a matrix of
// four decimals that follows them with noise on a 0-1 scale), the
// benchmark's data.
inline Shape randomTreeShape(uint32_t n, std::mt19937_64& g) {
  const std::vector<double> distance = randomTreeDistances(n, g);
  double largest = 0;
  for (double v : distance) largest = std::max(largest, v);
  Shape shape;
  std::uniform_real_distribution<double> noise(0, 0.2);
  for (double v : distance) {
    shape.tree.push_back(static_cast<float>(v));
    shape.matrix.push_back(
        static_cast<float>(std::round((v / largest * 0.8 + noise(g)) * 1e4) / 1e4));
  }
  return shape;
}

// Both series scaled by `factor` (DNA-scale distances at 0.01: most pairs
// of pairs near the tie band).
inline Shape scaled(Shape shape, double factor) {
  for (float& v : shape.tree) v = static_cast<float>(v * factor);
  for (float& v : shape.matrix) v = static_cast<float>(v * factor);
  return shape;
}

// The hard shapes by name, for tests that run each.
struct NamedShape {
  const char* name;
  Shape (*make)(uint32_t, std::mt19937_64&);
};
inline constexpr NamedShape kHardShapes[] = {{"random tree", randomTreeShape},
                                             {"ultrametric", upgmaShape},
                                             {"caterpillar, cognate shares", caterpillarShape}};

// Values whose changes multiply to products at the band's edges: kind 0 on
// a grid 0.01 apart (many products at 0.0001 itself), kind 1 few values
// (long runs), kind 2 spread within the band.
inline std::vector<float> bandEdgeSeries(std::mt19937_64& g, std::size_t size, int kind) {
  std::vector<float> v(size);
  for (float& x : v) {
    switch (kind) {
      case 0:
        x = static_cast<float>(g() % 30) * 0.01f;
        break;
      case 1:
        x = static_cast<float>(g() % 7) * 0.25f;
        break;
      default:
        x = std::uniform_real_distribution<float>(0, 0.05f)(g);
    }
  }
  return v;
}

}  // namespace treeagree::sample

#endif  // TREEAGREE_TESTS_SUPPORT_ENGINE_SAMPLES_H_
