// Path distances of all 4950 pairs of a 100-language tree: the
// common-prefix builder against the membership-scan reference, on the
// shallowest (balanced) and the deepest (caterpillar) tree shapes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "input/distance_matrix.h"
#include "input/language_list.h"
#include "tree/pair_series.h"
#include "tree/pair_series_reference.h"
#include "tree/tree.h"
#include "tree_fixtures.h"

namespace treeagree {
namespace {

// The inputs a builder takes, held together so that one parse serves a whole benchmark run.
struct Parsed {
  std::unique_ptr<LanguageTable> languages;
  std::unique_ptr<DistanceMatrix> matrix;
  std::unique_ptr<TreeIndex> index;
};

Parsed parsed(const std::string& text) {
  Parsed p{fixtures::languagesOf(fixtures::numberedNames(kMaxLanguages)),
           std::make_unique<DistanceMatrix>(), std::make_unique<TreeIndex>()};
  // The matrix stays all zeros, so between the benchmarks only the tree shape and the builder
  // differ.
  std::memset(p.matrix.get(), 0, sizeof *p.matrix);
  parseTree(*fixtures::treeInRecords(text), *p.languages, *p.index);
  return p;
}

// The builder is a template argument, so both builders run through the same timed loop and must
// share this exact signature.
template <void (*Build)(int32_t, const DistanceMatrix&, const TreeIndex&, PairSeries&)>
void runBuilder(benchmark::State& state, const std::string& text) {
  // Parsing and allocation happen before the loop, which leaves only the builder's work in the
  // measured time.
  const Parsed p = parsed(text);
  auto pairs = std::make_unique<PairSeries>();
  for (auto _ : state) {
    Build(kMaxLanguages, *p.matrix, *p.index, *pairs);
    // The results are never read here; making the array's address escape and then clobbering
    // memory forces the compiler to carry out the builder's stores in each iteration.
    benchmark::DoNotOptimize(pairs->treeDist);
    benchmark::ClobberMemory();
  }
  // NPAIR is read after the loop because the builder sets it: 100 languages give 100 * 99 / 2 =
  // 4950 items an iteration.
  state.SetItemsProcessed(state.iterations() * pairs->NPAIR);
}

// Lengths with many significant bits, so that no sum is trivially exact.
const std::string& balanced() {
  // Built on the first call and kept, so both builders are timed on the identical text.
  static const std::string text = fixtures::balancedTree(1, kMaxLanguages, "0.123457");
  return text;
}

const std::string& caterpillar() {
  static const std::string text = fixtures::caterpillarTree(1, kMaxLanguages, "0.123457");
  return text;
}

void BM_PairSeries_Balanced(benchmark::State& state) {
  runBuilder<buildPairSeries>(state, balanced());
}
void BM_PairSeriesReference_Balanced(benchmark::State& state) {
  runBuilder<buildPairSeriesReference>(state, balanced());
}
void BM_PairSeries_Caterpillar(benchmark::State& state) {
  runBuilder<buildPairSeries>(state, caterpillar());
}
void BM_PairSeriesReference_Caterpillar(benchmark::State& state) {
  runBuilder<buildPairSeriesReference>(state, caterpillar());
}

BENCHMARK(BM_PairSeries_Balanced);
BENCHMARK(BM_PairSeriesReference_Balanced);
BENCHMARK(BM_PairSeries_Caterpillar);
BENCHMARK(BM_PairSeriesReference_Caterpillar);

}  // namespace
}  // namespace treeagree
