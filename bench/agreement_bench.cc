// computeAgreement at the largest size a run can have: 100 languages, 4950
// language pairs, 12,248,775 pairs of pairs. Each kernel is timed on its own
// beside the dispatched call, the literal reference loop and the sorted count
// (lib/engine), on a generated series and on the series of each
// 100-language example. Two more families time what the sorted count's
// choices rest on: the size from which sorting pays, and the share of pairs
// of pairs in its windows up to which it does.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "agreement/sorted_count_reference.h"
#include "sample_series.h"
#include "agreement/agreement.h"
#include "agreement/agreement_kernels.h"
#include "agreement/agreement_reference.h"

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

void BM_ComputeAgreementSorted(benchmark::State& state) {
  const PairSeries& pairs = largestSeries();
  for (auto _ : state) benchmark::DoNotOptimize(computeAgreementSorted(pairs));
  state.SetItemsProcessed(state.iterations() * pairsOfPairs(pairs));
}
BENCHMARK(BM_ComputeAgreementSorted)->Unit(benchmark::kMillisecond);

void BM_ComputeAgreementWith(benchmark::State& state, AgreementKernel kernel) {
  const PairSeries& pairs = largestSeries();
  for (auto _ : state) benchmark::DoNotOptimize(computeAgreementWith(kernel, pairs));
  state.SetItemsProcessed(state.iterations() * pairsOfPairs(pairs));
}

void BM_ExampleSeries(benchmark::State& state, const PairSeries* pairs, AgreementKernel kernel) {
  for (auto _ : state) benchmark::DoNotOptimize(computeAgreementWith(kernel, *pairs));
  state.SetItemsProcessed(state.iterations() * pairsOfPairs(*pairs));
}

// The same for the reference and the sorted count.
void BM_ExampleSeriesBy(benchmark::State& state, const PairSeries* pairs,
                        AgreementResult (*compute)(const PairSeries&)) {
  for (auto _ : state) benchmark::DoNotOptimize(compute(*pairs));
  state.SetItemsProcessed(state.iterations() * pairsOfPairs(*pairs));
}

// ---- What the sorted count's choices rest on -------------------------------

// The sorted counting alone (no limit on its windows) against the kernel it
// hands series to, on the same series.
void BM_SortedCounting(benchmark::State& state, const PairSeries* pairs) {
  const agreement::SeriesCopy copy(*pairs);
  const agreement::Series series = copy.series();
  const agreement::Mode mode = agreement::chooseMode(series);
  for (auto _ : state) benchmark::DoNotOptimize(agreement::sortedCounts(series, mode, INT64_MAX));
  state.SetItemsProcessed(state.iterations() * pairsOfPairs(*pairs));
}

void BM_Enumeration(benchmark::State& state, const PairSeries* pairs) {
  const agreement::SeriesCopy copy(*pairs);
  const agreement::Series series = copy.series();
  const agreement::Mode mode = agreement::chooseMode(series);
  const agreement::KernelFunction enumerate = agreement::kernelFunction(availableKernels().front());
  for (auto _ : state) benchmark::DoNotOptimize(enumerate(series, mode));
  state.SetItemsProcessed(state.iterations() * pairsOfPairs(*pairs));
}

// The first `entries` entries of the generated 100-language series.
std::unique_ptr<PairSeries> prefixSeries(int32_t entries) {
  auto pairs = std::make_unique<PairSeries>(largestSeries());
  pairs->NPAIR = entries;
  return pairs;
}

// 4950 entries whose matrix values spread evenly over a width chosen so that
// about `share` of all pairs of pairs fall in the sorted count's windows;
// the tree values spread too widely to add any.
std::unique_ptr<PairSeries> crowdedSeries(double share) {
  auto pairs = std::make_unique<PairSeries>();
  pairs->NPAIR = 4950;
  // Two entries uniform on [0, W] lie within w of each other with
  // probability 2w/W - (w/W)^2; the narrower window width is the one taken.
  const double w = agreement::kWindowNarrow;
  const double width = w / (1.0 - std::sqrt(1.0 - share));
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> matrix(0.0, width), tree(0.0, 1000.0);
  for (int32_t k = 1; k <= pairs->NPAIR; ++k) {
    pairs->matrixDist[k] = static_cast<float>(matrix(rng));
    pairs->treeDist[k] = static_cast<float>(tree(rng));
  }
  return pairs;
}

// One benchmark per kernel that this machine runs, every kernel, the
// reference and the sorted count on every example of 100 languages, and the
// two families above.
const bool registered = [] {
  for (AgreementKernel kernel : availableKernels()) {
    const std::string name = "BM_ComputeAgreementWith/" + std::string(kernelName(kernel));
    benchmark::RegisterBenchmark(name.c_str(), BM_ComputeAgreementWith, kernel)
        ->Unit(benchmark::kMillisecond);
  }
  static std::vector<std::unique_ptr<PairSeries>> series;
  std::vector<std::filesystem::path> paths;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(TREEAGREE_EXAMPLES_DIR, error)) {
    if (entry.path().extension() == ".txt") paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    auto pairs = sample::fileSeries(path);
    if (!pairs || pairs->NPAIR != 4950) continue;
    const std::string prefix = "BM_ExampleSeries/" + path.stem().string() + "/";
    benchmark::RegisterBenchmark((prefix + "reference").c_str(), BM_ExampleSeriesBy, pairs.get(),
                                 &computeAgreementReference)
        ->Unit(benchmark::kMicrosecond);
    for (AgreementKernel kernel : availableKernels()) {
      const std::string name = prefix + std::string(kernelName(kernel));
      benchmark::RegisterBenchmark(name.c_str(), BM_ExampleSeries, pairs.get(), kernel)
          ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark((prefix + "sorted").c_str(), BM_ExampleSeriesBy, pairs.get(),
                                 &computeAgreementSorted)
        ->Unit(benchmark::kMicrosecond);
    series.push_back(std::move(pairs));
  }
  for (int32_t entries : {64, 128, 192, 256, 384, 512, 1024}) {
    series.push_back(prefixSeries(entries));
    const std::string size = std::to_string(entries);
    benchmark::RegisterBenchmark(("BM_SortedFrom/sorted/" + size).c_str(), BM_SortedCounting,
                                 series.back().get())
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_SortedFrom/enumeration/" + size).c_str(), BM_Enumeration,
                                 series.back().get())
        ->Unit(benchmark::kMicrosecond);
  }
  for (int percent : {5, 10, 15, 20, 25, 30, 40}) {
    series.push_back(crowdedSeries(percent / 100.0));
    std::string share = std::to_string(percent);
    share += '%';
    benchmark::RegisterBenchmark(("BM_SortedUpTo/sorted/" + share).c_str(), BM_SortedCounting,
                                 series.back().get())
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("BM_SortedUpTo/enumeration/" + share).c_str(), BM_Enumeration,
                                 series.back().get())
        ->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
}  // namespace treeagree
