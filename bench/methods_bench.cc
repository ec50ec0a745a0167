// One permutation of treeagree-stats' methods of the exact values (tau-b,
// spearman, pearson) beside the engine's count (gamma and tau-a) on the same
// data: the path distances of a random binary tree against a matrix that
// follows them with noise, on one thread. What a permutation costs each
// method after the one preparation of its sides.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "engine_samples.h"
#include "disagreement.h"
#include "methods.h"
#include "missing.h"

namespace treeagree::stats {
namespace {

struct Data {
  uint32_t languages;
  std::vector<double> tree, matrix;
  std::vector<uint32_t> order;
};

Data makeData(uint32_t n) {
  std::mt19937_64 g(12345);
  Data data{n, sample::randomTreeDistances(n, g), {}, {}};
  const double largest = *std::max_element(data.tree.begin(), data.tree.end());
  std::uniform_real_distribution<double> noise(0, 0.2);
  for (double d : data.tree) data.matrix.push_back(std::round((d / largest * 0.8 + noise(g)) * 1e4) / 1e4);
  data.order = sample::shuffled(n, g);
  return data;
}

// range(1): 0 the engine's count, 1 tau-b, 2 spearman, 3 pearson.
void BM_MethodPermutation(benchmark::State& state) {
  const Data data = makeData(static_cast<uint32_t>(state.range(0)));
  const uint32_t n = data.languages;
  if (state.range(1) == 0) {
    const std::vector<float> tree(data.tree.begin(), data.tree.end());
    const std::vector<float> matrix(data.matrix.begin(), data.matrix.end());
    const engine::MatrixSide matrixSide(n, matrix);
    const engine::TreeSide treeSide(n, tree, matrixSide);
    engine::CountScratch scratch;
    for (auto _ : state) benchmark::DoNotOptimize(scratch.count(treeSide, matrixSide, data.order));
    return;
  }
  const MethodSide side(n, data.tree, data.matrix);
  MethodScratch scratch;
  const Method method = state.range(1) == 1   ? Method::kTauB
                        : state.range(1) == 2 ? Method::kSpearman
                                              : Method::kPearson;
  for (auto _ : state) benchmark::DoNotOptimize(side.value(method, scratch, data.order));
}
BENCHMARK(BM_MethodPermutation)
    ->ArgsProduct({{100, 300, 1000}, {0, 1, 2, 3}})
    ->ArgNames({"languages", "method"})
    ->Unit(benchmark::kMicrosecond);

// The preparation of one tree's side (sorts, ranks, tie counts).
void BM_MethodSide(benchmark::State& state) {
  const Data data = makeData(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    const MethodSide side(data.languages, data.tree, data.matrix);
    benchmark::DoNotOptimize(&side);
  }
}
BENCHMARK(BM_MethodSide)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// --languages: every language's counts of the observed pairing (range(1)
// 1), beside one count of the engine (0), from the same prepared sides.
void BM_LanguageAgreement(benchmark::State& state) {
  const Data data = makeData(static_cast<uint32_t>(state.range(0)));
  const std::vector<float> tree(data.tree.begin(), data.tree.end());
  const std::vector<float> matrix(data.matrix.begin(), data.matrix.end());
  const engine::MatrixSide matrixSide(data.languages, matrix);
  const engine::TreeSide treeSide(data.languages, tree, matrixSide);
  engine::CountScratch scratch;
  for (auto _ : state) {
    if (state.range(1) == 0) {
      benchmark::DoNotOptimize(scratch.count(treeSide, matrixSide));
    } else {
      benchmark::DoNotOptimize(languageAgreement(treeSide, matrixSide));
    }
  }
}
BENCHMARK(BM_LanguageAgreement)
    ->ArgsProduct({{100, 300, 1000, 3000}, {0, 1}})
    ->ArgNames({"languages", "per_language"})
    ->Unit(benchmark::kMillisecond);

// --missing pairwise: one permutation's GAMMA, TAU and Pearson over the
// complete pairs (a tenth of the matrix's pairs missing), counted anew (the
// definition, completeCase).
void BM_CompleteCasePermutation(benchmark::State& state) {
  const Data data = makeData(static_cast<uint32_t>(state.range(0)));
  const std::vector<float> tree(data.tree.begin(), data.tree.end());
  const std::vector<float> matrix(data.matrix.begin(), data.matrix.end());
  std::vector<uint8_t> missing(matrix.size());
  for (std::size_t k = 0; k < missing.size(); ++k) missing[k] = k % 10 == 3;
  MethodScratch scratch;
  for (auto _ : state) {
    benchmark::DoNotOptimize(completeCase(data.languages, {tree, data.tree, {}},
                                          {matrix, data.matrix, missing}, true,
                                          {Method::kPearson}, scratch, data.order));
  }
}
BENCHMARK(BM_CompleteCasePermutation)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

// The same from the side prepared once per tree (CompleteSide), method by
// method as BM_MethodPermutation counts them without missing pairs:
// range(1) 0 GAMMA and TAU, 1 tau-b, 2 spearman, 3 pearson.
void BM_CompleteSidePermutation(benchmark::State& state) {
  const Data data = makeData(static_cast<uint32_t>(state.range(0)));
  const std::vector<float> tree(data.tree.begin(), data.tree.end());
  const std::vector<float> matrix(data.matrix.begin(), data.matrix.end());
  std::vector<uint8_t> missing(matrix.size());
  for (std::size_t k = 0; k < missing.size(); ++k) missing[k] = k % 10 == 3;
  const bool counts = state.range(1) == 0;
  std::vector<Method> methods;
  if (!counts) {
    methods.push_back(state.range(1) == 1   ? Method::kTauB
                      : state.range(1) == 2 ? Method::kSpearman
                                            : Method::kPearson);
  }
  const CompleteSide side(data.languages, {tree, data.tree, {}}, {matrix, data.matrix, missing},
                          counts, methods);
  CompleteScratch scratch;
  for (auto _ : state) benchmark::DoNotOptimize(side.evaluate(scratch, data.order));
}
BENCHMARK(BM_CompleteSidePermutation)
    ->ArgsProduct({{100, 1000}, {0, 1, 2, 3}})
    ->ArgNames({"languages", "method"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace treeagree::stats
