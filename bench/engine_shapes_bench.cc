// The counting engine on the hard shapes of real data, one count each:
// the random tree (the engine's reference shape), an ultrametric (UPGMA)
// tree, a caterpillar with unit lengths against cognate shares of 200-word
// lists, each with both series at 1, 0.1, 0.01 and 0.001 of their scale,
// at several numbers of languages and threads. The worst case of the
// band's count is the slowest of these at a given size (docs/engine.md).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/engine.h"
#include "engine/pair_counts.h"
#include "engine_samples.h"

namespace treeagree::engine {
namespace {

enum ShapeKind { kRandomTree, kUltrametric, kCaterpillar };

const sample::Shape& shapeOf(int kind, uint32_t n, int scaleExponent) {
  static std::map<std::tuple<int, uint32_t, int>, sample::Shape> made;
  const auto key = std::make_tuple(kind, n, scaleExponent);
  auto it = made.find(key);
  if (it == made.end()) {
    std::mt19937_64 g(2024 + n);
    sample::Shape shape = kind == kRandomTree    ? sample::randomTreeShape(n, g)
                          : kind == kUltrametric ? sample::upgmaShape(n, g)
                                                 : sample::caterpillarShape(n, g);
    double factor = 1;
    for (int k = 0; k < scaleExponent; ++k) factor /= 10;
    it = made.emplace(key, sample::scaled(std::move(shape), factor)).first;
  }
  return it->second;
}

void BM_EngineShape(benchmark::State& state) {
  const auto kind = static_cast<int>(state.range(0));
  const auto n = static_cast<uint32_t>(state.range(1));
  const auto scale = static_cast<int>(state.range(2));
  const sample::Shape& shape = shapeOf(kind, n, scale);
  const MatrixSide matrix(n, shape.matrix);
  const TreeSide tree(n, shape.tree, matrix);
  CountScratch scratch;
  scratch.setThreads(static_cast<unsigned>(state.range(3)));
  if (state.range(4) != 0) scratch.setBucketing(CountScratch::Bucketing::kHierarchy);
  PairCounts counts;
  for (auto _ : state) {
    counts = scratch.count(tree, matrix);
    benchmark::DoNotOptimize(counts);
  }
  state.counters["enumerated"] = scratch.lastEnumerated();
  state.counters["concordant"] = static_cast<double>(counts.concordant);
}

void shapes(benchmark::internal::Benchmark* b) {
  const int64_t cores = std::max(1u, std::thread::hardware_concurrency());
  for (int64_t kind : {kRandomTree, kUltrametric, kCaterpillar}) {
    for (int64_t scale : {0, 1, 2, 3}) {
      for (int64_t n : {300, 1000}) {
        b->Args({kind, n, scale, 1, 0});
      }
      b->Args({kind, 1000, scale, cores, 0});
      b->Args({kind, 1000, scale, 1, 1});
    }
    // Growth to 3,000 and 10,000 languages, on every core.
    for (int64_t n : {3000, 10000}) b->Args({kind, n, 0, cores, 0});
    b->Args({kind, 3000, 0, 1, 0});
    b->Args({kind, 3000, 0, 1, 1});
  }
}
// shape: 0 random tree, 1 ultrametric (UPGMA), 2 caterpillar with cognate
// shares; scale: both series at 10^-scale of their size; hierarchy: 1
// counts the band by the hierarchy of buckets whatever the windows hold.
BENCHMARK(BM_EngineShape)
    ->Apply(shapes)
    ->ArgNames({"shape", "languages", "scale", "threads", "hierarchy"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The sides one count needs, the matrix's and the tree's, built on 1 or
// on every core (the random tree at scale 1).
void BM_EngineSides(benchmark::State& state) {
  const auto n = static_cast<uint32_t>(state.range(0));
  const auto threads = static_cast<unsigned>(state.range(1));
  const sample::Shape& shape = shapeOf(kRandomTree, n, 0);
  for (auto _ : state) {
    const MatrixSide matrix(n, shape.matrix, threads);
    const TreeSide tree(n, shape.tree, matrix, threads);
    benchmark::DoNotOptimize(tree.split());
  }
}
BENCHMARK(BM_EngineSides)
    ->ArgsProduct({{1000, 3000}, {1, std::max(1u, std::thread::hardware_concurrency())}})
    ->ArgNames({"languages", "threads"})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// --languages on the hard shapes: every pair's and every language's row's
// counts (each: 1) beside one count (0), from the same sides, one thread.
void BM_EachPairShape(benchmark::State& state) {
  const auto kind = static_cast<int>(state.range(0));
  const auto n = static_cast<uint32_t>(state.range(1));
  const sample::Shape& shape = shapeOf(kind, n, static_cast<int>(state.range(2)));
  const MatrixSide matrix(n, shape.matrix);
  const TreeSide tree(n, shape.tree, matrix);
  CountScratch scratch;
  for (auto _ : state) {
    if (state.range(3) == 0) {
      benchmark::DoNotOptimize(scratch.count(tree, matrix));
    } else {
      benchmark::DoNotOptimize(countEachPair(tree, matrix));
    }
  }
}
BENCHMARK(BM_EachPairShape)
    ->ArgsProduct({{kRandomTree, kUltrametric, kCaterpillar}, {300}, {0, 1, 2, 3}, {0, 1}})
    ->ArgNames({"shape", "languages", "scale", "each"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace treeagree::engine
