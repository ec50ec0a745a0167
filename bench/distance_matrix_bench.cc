// Reading the distance matrix of a full run: 99 records, 4950 fields of 7
// columns, through the record reader on a memory stream, as a run reads
// them (the language list and the tree are not part of it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "input/distance_matrix.h"
#include "platform/memory_platform.h"
#include "platform/platform.h"
#include "records/record_reader.h"
#include "records/table_limits.h"

namespace treeagree {
namespace {

// The three ignored records, rows 2 to 100 with values of two decimals as
// the examples write them, and the ignored record after them.
std::string matrixText() {
  std::string text = "\n\n\n";
  char field[16];
  for (int i = 2; i <= kMaxLanguages; ++i) {
    std::snprintf(field, sizeof field, "%7d", i);
    text += field;
    for (int j = 1; j < i; ++j) {
      std::snprintf(field, sizeof field, "%7.2f", ((i * 37 + j * 11) % 97) / 100.0);
      text += field;
    }
    text += "\r\n";
  }
  text += "\n";
  return text;
}

void BM_ReadDistanceMatrix(benchmark::State& state) {
  const std::string text = matrixText();
  auto matrix = std::make_unique<DistanceMatrix>();
  for (auto _ : state) {
    state.PauseTiming();
    std::memset(matrix.get(), 0, sizeof *matrix);
    MemoryPlatform platform(text);
    installPlatform(&platform);
    auto reader = std::make_unique<RecordReader>();
    state.ResumeTiming();
    readDistanceMatrix(*reader, kMaxLanguages, *matrix);
    benchmark::DoNotOptimize(matrix->entry);
    state.PauseTiming();
    installPlatform(nullptr);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kMaxLanguages * (kMaxLanguages - 1) / 2);
}
BENCHMARK(BM_ReadDistanceMatrix)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace treeagree
