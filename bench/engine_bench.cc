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

#include "engine_samples.h"
#include "engine/engine.h"

namespace treeagree::engine {
namespace {

struct Data {
  std::vector<float> tree, matrix;
  std::vector<uint32_t> order;  // a random permutation of the languages
};

Data makeData(uint32_t n) {
  std::mt19937_64 g(12345);
  const std::vector<double> distance = sample::randomTreeDistances(n, g);
  const double largest = distance.empty() ? 0 : *std::max_element(distance.begin(), distance.end());
  Data data;
  data.tree.resize(pairCount(n));
  data.matrix.resize(pairCount(n));
  std::uniform_real_distribution<double> noise(0, 0.2);
  for (std::size_t k = 0; k < distance.size(); ++k) {
    data.tree[k] = static_cast<float>(distance[k]);
    data.matrix[k] =
        static_cast<float>(std::round((distance[k] / largest * 0.8 + noise(g)) * 1e4) / 1e4);
  }
  data.order = sample::shuffled(n, g);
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
}  // namespace treeagree::engine
