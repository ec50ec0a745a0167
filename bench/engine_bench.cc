// The counting engine of treeagree-stats on the data its speed targets are
// set for: the path distances of a random binary tree (branch lengths of
// four decimals) against a matrix of four decimals that follows them with
// noise on a 0-1 scale (as bench/stats_targets.py makes them). One
// permutation's count, on one thread, by the band's windows and by buckets,
// at several numbers of languages (where the two cross decides
// kBucketedFrom in engine.cc).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "fastcount/engine.h"

namespace treeagree::fastcount {
namespace {

struct Data {
  std::vector<float> tree, matrix;
  std::vector<uint32_t> order;  // a random permutation of the languages
};

Data makeData(uint32_t n) {
  std::mt19937_64 g(12345);
  // A random binary tree by joining random pairs of the open nodes.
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
  Data data;
  data.tree.resize(pairCount(n));
  data.matrix.resize(pairCount(n));
  std::vector<double> distance(pairCount(n));
  double largest = 0;
  for (uint32_t i = 1; i < n; ++i) {
    for (uint32_t j = 0; j < i; ++j) {
      int x = static_cast<int>(i);
      while (up[j][x] < 0) x = parent[x];
      distance[pairIndex(i, j)] = up[i][x] + up[j][x];
      largest = std::max(largest, distance[pairIndex(i, j)]);
    }
  }
  std::uniform_real_distribution<double> noise(0, 0.2);
  for (std::size_t k = 0; k < distance.size(); ++k) {
    data.tree[k] = static_cast<float>(distance[k]);
    data.matrix[k] =
        static_cast<float>(std::round((distance[k] / largest * 0.8 + noise(g)) * 1e4) / 1e4);
  }
  data.order.resize(n);
  for (uint32_t i = 0; i < n; ++i) data.order[i] = i;
  for (uint32_t i = n - 1; i >= 1; --i) std::swap(data.order[i], data.order[g() % (i + 1)]);
  return data;
}

void BM_EngineCount(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const auto bucketing =
      state.range(1) != 0 ? CountScratch::Bucketing::kAlways : CountScratch::Bucketing::kNever;
  const Data data = makeData(n);
  const MatrixSide matrix(n, data.matrix);
  const TreeSide tree(n, data.tree, matrix);
  CountScratch scratch;
  scratch.setBucketing(bucketing);
  scratch.setThreads(static_cast<unsigned>(state.range(2)));
  PairCounts counts;
  for (auto _ : state) {
    counts = scratch.count(tree, matrix, data.order);
    benchmark::DoNotOptimize(counts);
  }
  state.counters["window_pairs"] = static_cast<double>(scratch.lastWindowPairs());
}

void arguments(benchmark::internal::Benchmark* b) {
  for (int64_t n : {300, 400, 1000}) {
    b->Args({n, 0, 1});
    b->Args({n, 1, 1});
  }
  // One count of the observed data shares its band over every core.
  b->Args({1000, 1, std::max(1u, std::thread::hardware_concurrency())});
}
// buckets/0: the windows' loop; buckets/1: the count by buckets; threads:
// the threads one count runs its band on.
BENCHMARK(BM_EngineCount)
    ->Apply(arguments)
    ->ArgNames({"languages", "buckets", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);

}  // namespace
}  // namespace treeagree::fastcount
