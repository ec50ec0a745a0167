// computeAgreement at the largest size a run can have: 100 languages, 4950
// language pairs, 12,248,775 pairs of pairs. Each kernel is timed on its own
// beside the dispatched call and the literal reference loop, on a generated
// series and on the series of each 100-language example.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/platform.h"
#include "records/record_reader.h"
#include "stats/agreement.h"
#include "stats/sample_series.h"

namespace treeagree {
namespace {

const PairSeries& largestSeries() {
  static const std::unique_ptr<PairSeries> pairs = sample::realisticSeries(100, 2024);
  return *pairs;
}

int64_t pairsOfPairs(const PairSeries& pairs) {
  const int64_t n = pairs.NPAIR;
  return n * (n - 1) / 2;
}

void BM_ComputeAgreement(benchmark::State& state) {
  const PairSeries& pairs = largestSeries();
  for (auto _ : state) benchmark::DoNotOptimize(computeAgreement(pairs));
  state.SetItemsProcessed(state.iterations() * pairsOfPairs(pairs));
  state.SetLabel(std::string(kernelName(activeAgreementKernel())));
}
BENCHMARK(BM_ComputeAgreement)->Unit(benchmark::kMillisecond);

void BM_ComputeAgreementReference(benchmark::State& state) {
  const PairSeries& pairs = largestSeries();
  for (auto _ : state) benchmark::DoNotOptimize(computeAgreementReference(pairs));
  state.SetItemsProcessed(state.iterations() * pairsOfPairs(pairs));
}
BENCHMARK(BM_ComputeAgreementReference)->Unit(benchmark::kMillisecond);

void BM_ComputeAgreementWith(benchmark::State& state, AgreementKernel kernel) {
  const PairSeries& pairs = largestSeries();
  for (auto _ : state) benchmark::DoNotOptimize(computeAgreementWith(kernel, pairs));
  state.SetItemsProcessed(state.iterations() * pairsOfPairs(pairs));
}

void BM_ExampleSeries(benchmark::State& state, const PairSeries* pairs, AgreementKernel kernel) {
  for (auto _ : state) benchmark::DoNotOptimize(computeAgreementWith(kernel, *pairs));
  state.SetItemsProcessed(state.iterations() * pairsOfPairs(*pairs));
}

// The series of an example input, read by the run's own phases.
std::unique_ptr<PairSeries> exampleSeries(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string input = text.str();
  auto state = std::make_unique<RunState>();
  MemoryPlatform platform(input);
  installPlatform(&platform);
  RecordReader reader;
  clearLanguageTable(state->languages);
  state->languages.NLANG = readLanguageList(reader, state->languages);
  readDistanceMatrix(reader, state->languages.NLANG, state->matrix);
  state->tree.LAST = collectTreeText(reader, state->tree);
  parseTree(state->tree, state->languages, state->index);
  buildPairSeries(state->languages.NLANG, state->matrix, state->index, state->pairs);
  installPlatform(nullptr);
  return std::make_unique<PairSeries>(state->pairs);
}

// One benchmark per kernel that this machine runs, and the reference and
// the dispatched call on every example of 100 languages.
const bool registered = [] {
  for (AgreementKernel kernel : availableKernels()) {
    const std::string name = "BM_ComputeAgreementWith/" + std::string(kernelName(kernel));
    benchmark::RegisterBenchmark(name.c_str(), BM_ComputeAgreementWith, kernel)
        ->Unit(benchmark::kMillisecond);
  }
  static std::vector<std::unique_ptr<PairSeries>> examples;
  std::vector<std::filesystem::path> paths;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(TREEAGREE_EXAMPLES_DIR, error)) {
    if (entry.path().extension() == ".txt") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    auto pairs = exampleSeries(path);
    if (pairs->NPAIR != 4950) continue;
    for (AgreementKernel kernel : {AgreementKernel::kReference, availableKernels().front()}) {
      const std::string name =
          "BM_ExampleSeries/" + path.stem().string() + "/" + std::string(kernelName(kernel));
      benchmark::RegisterBenchmark(name.c_str(), BM_ExampleSeries, pairs.get(), kernel)
          ->Unit(benchmark::kMillisecond);
    }
    examples.push_back(std::move(pairs));
  }
  return true;
}();

}  // namespace
}  // namespace treeagree
