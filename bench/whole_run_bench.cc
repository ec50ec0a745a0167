// The whole run, input to report, in-process on memory streams: the largest
// inputs there are, the examples of 100 languages, and a generated one of
// the same size that does not depend on the examples being there.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/memory_platform.h"
#include "platform/platform.h"
#include "sample_series.h"

namespace treeagree {
namespace {

RunState state;  // static: far too large for the stack

void BM_WholeRun(benchmark::State& bench, const std::string& input) {
  int status = -1;
  std::size_t outputSize = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    std::memset(&state, 0, sizeof state);  // the run needs zeroed tables
    MemoryPlatform platform(input);
    installPlatform(&platform);
    bench.ResumeTiming();
    try {
      runTreeAgree(state);
    } catch (const ProcessExit& exit) {
      status = exit.status;
    }
    bench.PauseTiming();
    installPlatform(nullptr);
    outputSize = platform.output().size();
    bench.ResumeTiming();
  }
  if (status != 0) bench.SkipWithError("the run did not end with status 0");
  bench.SetBytesProcessed(bench.iterations() * static_cast<int64_t>(input.size()));
  bench.counters["output_bytes"] = static_cast<double>(outputSize);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

const bool registered = [] {
  static std::vector<std::string> inputs;  // alive for the whole program
  inputs.reserve(16);
  std::error_code error;
  std::vector<std::filesystem::path> examples;
  for (const auto& entry : std::filesystem::directory_iterator(TREEAGREE_EXAMPLES_DIR, error)) {
    if (entry.path().extension() == ".txt") examples.push_back(entry.path());
  }
  std::sort(examples.begin(), examples.end());
  for (const auto& path : examples) {
    inputs.push_back(readFile(path));
    benchmark::RegisterBenchmark(("BM_WholeRun/" + path.stem().string()).c_str(), BM_WholeRun,
                                 inputs.back())
        ->Unit(benchmark::kMillisecond);
  }
  inputs.push_back(sample::inputText(100, 2024));
  benchmark::RegisterBenchmark("BM_WholeRun/generated100", BM_WholeRun, inputs.back())
      ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace
}  // namespace treeagree
