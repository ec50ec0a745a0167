// The roofline of the screened pass: the bare operation sequence of the
// AVX2 kernel's chunks of 8 lanes, on values held in registers, with no
// loads, no row ends and no loop over rows. Each benchmark iteration runs
// as many chunks as the AVX2 kernel screens on the largest input
// (1,533,263 chunks for the 12,248,775 pairs of pairs of 4950 entries), so
// its time reads directly against BM_ComputeAgreementWith/avx2 and
// BM_ExampleSeries/*/avx2: what the kernel would take if it did nothing but
// these operations at the rate the core sustains them.
//
// Sequences, in vector operations a chunk:
//   add_only  two subtractions, a multiplication and one addition of Q:
//             the arithmetic that any enumeration does, 4
//   bare      two subtractions, a multiplication, two float comparisons
//             (Q > H, Q < -H) and two accumulations: the counting alone,
//             without the flag that makes single precision exact, 7
//   screen32  bare plus the flag (y = fma(Q, Q, -L2) and an unsigned
//             minimum): the screened pass with 32-bit counters, 9
//   packed    the screened pass of the kernel: per pair of chunks four
//             subtractions, two multiplications, two fma, two minima for
//             the flag, two saturating packs, one 16-bit minimum and two
//             16-bit accumulations, 7.5
// A dependent chain of scalar additions (one a cycle) gives the clock, as
// the counter GHz of BM_Clock.
#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cstdint>

#include "agreement/agreement_kernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace treeagree {
namespace {

using agreement::kScreenHigh;
using agreement::kScreenLowSquare;
using agreement::kScreenSquareSpan;

using Lanes = int32_t __attribute__((vector_size(32)));
using Unsigned = uint32_t __attribute__((vector_size(32)));
using Words = int16_t __attribute__((vector_size(32)));
using Counts = uint16_t __attribute__((vector_size(32)));

// Chunks the AVX2 kernel screens at 4950 entries: rows 2 to 4950 hold 1 to
// 4949 lanes, in chunks of 8.
constexpr int64_t kChunks = 1533263;
constexpr int64_t kPairsOfPairs = 12248775;

enum class Sequence { kAddOnly, kBare, kScreen32, kPacked };

// An empty asm that the compiler must assume changes v: the values are
// opaque, nothing is hoisted out of the loop, and no instruction is added.
#define TREEAGREE_OPAQUE(v) asm volatile("" : "+x"(v))

// Two chunks a turn, into two sets of counters, as the kernel runs them.
// The second chunk takes the first one's j entries crosswise (ti - mj,
// mi - tj): two registers stand for what the kernel loads, so that the
// loop has as many free for its counters as the kernel has.
template <Sequence kSequence>
__attribute__((target("avx2,fma"), noinline)) int64_t chunks(int64_t count, float seed) {
  const __m256 high = _mm256_set1_ps(kScreenHigh);
  const __m256 minusHigh = _mm256_set1_ps(-kScreenHigh);
  const __m256 minusLow2 = _mm256_set1_ps(-kScreenLowSquare);
  const __m256 ti = _mm256_set1_ps(seed), mi = _mm256_set1_ps(seed * 0.5f);
  __m256 tj = _mm256_set1_ps(0.25f), mj = _mm256_set1_ps(0.125f);
  Lanes conc0 = {}, disc0 = {}, conc1 = {}, disc1 = {};
  Unsigned square0 = ~Unsigned{}, square1 = square0;
  Counts npr16 = {}, conc16 = {};
  __m256i square = _mm256_set1_epi32(-1);
  __m256 sum0 = _mm256_setzero_ps(), sum1 = sum0;
  for (int64_t k = 0; k < count; k += 2) {
    TREEAGREE_OPAQUE(tj);
    TREEAGREE_OPAQUE(mj);
    const __m256 q0 = _mm256_mul_ps(_mm256_sub_ps(ti, tj), _mm256_sub_ps(mi, mj));
    const __m256 q1 = _mm256_mul_ps(_mm256_sub_ps(ti, mj), _mm256_sub_ps(mi, tj));
    if constexpr (kSequence == Sequence::kAddOnly) {
      sum0 = _mm256_add_ps(sum0, q0);
      sum1 = _mm256_add_ps(sum1, q1);
    } else if constexpr (kSequence == Sequence::kPacked) {
      const __m256i y0 = _mm256_castps_si256(_mm256_fmadd_ps(q0, q0, minusLow2));
      const __m256i y1 = _mm256_castps_si256(_mm256_fmadd_ps(q1, q1, minusLow2));
      square = _mm256_min_epu32(square, _mm256_min_epu32(y0, y1));
      const Words py = reinterpret_cast<Words>(_mm256_packs_epi32(y0, y1));
      const Words pq = reinterpret_cast<Words>(
          _mm256_packs_epi32(_mm256_castps_si256(q0), _mm256_castps_si256(q1)));
      npr16 += reinterpret_cast<Counts>(py);
      conc16 += reinterpret_cast<Counts>(py < pq ? py : pq);
    } else {
      conc0 += reinterpret_cast<Lanes>(_mm256_cmp_ps(q0, high, _CMP_GT_OQ));
      conc1 += reinterpret_cast<Lanes>(_mm256_cmp_ps(q1, high, _CMP_GT_OQ));
      disc0 += reinterpret_cast<Lanes>(_mm256_cmp_ps(q0, minusHigh, _CMP_LT_OQ));
      disc1 += reinterpret_cast<Lanes>(_mm256_cmp_ps(q1, minusHigh, _CMP_LT_OQ));
      if constexpr (kSequence == Sequence::kScreen32) {
        const Unsigned y0 = reinterpret_cast<Unsigned>(_mm256_fmadd_ps(q0, q0, minusLow2));
        const Unsigned y1 = reinterpret_cast<Unsigned>(_mm256_fmadd_ps(q1, q1, minusLow2));
        square0 = y0 < square0 ? y0 : square0;
        square1 = y1 < square1 ? y1 : square1;
      }
    }
  }
  // Every result feeds the return value, so that nothing is dropped.
  const Lanes counts = conc0 + conc1 - disc0 - disc1;
  const Unsigned least = square0 < square1 ? square0 : square1;
  const Counts words = npr16 + conc16 + reinterpret_cast<Counts>(square);
  const __m256 sum = _mm256_add_ps(sum0, sum1);
  return counts[0] + counts[7] + words[3] + static_cast<int64_t>(sum[5]) +
         static_cast<int64_t>(least[3] <= std::bit_cast<uint32_t>(kScreenSquareSpan));
}

template <Sequence kSequence>
void BM_Roofline(benchmark::State& state) {
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) {
    state.SkipWithError("the processor has no AVX2 and FMA");
    return;
  }
  float seed = 1.5f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(seed);
    benchmark::DoNotOptimize(chunks<kSequence>(kChunks, seed));
  }
  state.SetItemsProcessed(state.iterations() * kPairsOfPairs);
}
BENCHMARK(BM_Roofline<Sequence::kAddOnly>)
    ->Name("BM_Roofline/add_only")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Roofline<Sequence::kBare>)->Name("BM_Roofline/bare")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Roofline<Sequence::kScreen32>)
    ->Name("BM_Roofline/screen32")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Roofline<Sequence::kPacked>)
    ->Name("BM_Roofline/packed")
    ->Unit(benchmark::kMicrosecond);

// A chain of dependent scalar additions runs at one a cycle on every x86
// core of the last decade: its rate is the clock the other figures ran at.
__attribute__((noinline)) uint64_t additionChain(int64_t count) {
  uint64_t x = 0;
  for (int64_t k = 0; k < count; ++k) {
    asm volatile("add $1, %0\n\tadd $1, %0\n\tadd $1, %0\n\tadd $1, %0" : "+r"(x));
  }
  return x;
}

void BM_Clock(benchmark::State& state) {
  constexpr int64_t kTurns = 1 << 22;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(additionChain(kTurns));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["GHz"] = 4.0 * kTurns * static_cast<double>(state.iterations()) / seconds / 1e9;
}
BENCHMARK(BM_Clock)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace treeagree

#endif  // defined(__x86_64__)
