// Every single-precision value in [-1, 1] through formatFixed(v, 9, 4), the
// field of GAMMA and TAU, against a slow exact reference of its own.
//
// The reference works on the exact binary value: v = m x 2^e with an integer
// m < 2^24, so |v| x 10^4 = (m x 10^4) / 2^-e, a 38-bit integer divided by a
// power of two. Rounding half away from zero is then one bit test: the
// remainder reaches half the divisor exactly when bit (-e - 1) of the
// numerator is set. No floating-point operation is involved.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "records/record_writer.h"

namespace treeagree {
namespace {

// The 9-column, 4-decimal field of the float with bit pattern `bits`, which
// must lie in [-1, 1].
std::string referenceField(uint32_t bits) {
  const bool negative = (bits >> 31) != 0;
  const uint32_t exponentField = (bits >> 23) & 0xFF;
  const uint64_t fraction = bits & 0x7FFFFF;
  // v = m x 2^-k
  const uint64_t m = exponentField == 0 ? fraction : fraction | (uint64_t{1} << 23);
  const int k = exponentField == 0 ? 149 : 150 - static_cast<int>(exponentField);
  const uint64_t numerator = m * 10000;  // below 2^38
  uint64_t q = 0;                        // round(|v| x 10^4), halves away from zero
  if (k < 64) q = (numerator >> k) + ((numerator >> (k - 1)) & 1);
  // For k >= 64 the numerator is below 2^38 < 2^(k-1), half the divisor.

  char text[9];
  int n = 0;
  if (negative && q != 0) text[n++] = '-';
  if (q >= 10000) text[n++] = static_cast<char>('0' + q / 10000);
  text[n++] = '.';
  const uint64_t f = q % 10000;
  text[n++] = static_cast<char>('0' + f / 1000);
  text[n++] = static_cast<char>('0' + f / 100 % 10);
  text[n++] = static_cast<char>('0' + f / 10 % 10);
  text[n++] = static_cast<char>('0' + f % 10);
  return std::string(9 - n, ' ') + std::string(text, n);
}

TEST(FormatFixedSweep, ReferenceKnowsTheDocumentedFields) {
  struct Case {
    float value;
    const char* field;
  };
  const Case cases[] = {
      {0.0f, "    .0000"},        {-0.0f, "    .0000"},    {0.5f, "    .5000"},
      {-0.5f, "   -.5000"},       {1.0f, "   1.0000"},     {-1.0f, "  -1.0000"},
      {0.71428573f, "    .7143"}, {0.03125f, "    .0313"}, {-0.03125f, "   -.0313"},
      {0.99996f, "   1.0000"},    {0.0009920635f, "    .0010"},
      {-0.00004f, "    .0000"},   {0.6666667f, "    .6667"},
      // The float nearest 0.00005 lies just below it, those nearest 0.00015
      // and 0.00025 just above: the exact binary value decides, not its
      // shortest decimal.
      {0.00005f, "    .0000"},    {0.00015f, "    .0002"},  {0.00025f, "    .0003"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(referenceField(std::bit_cast<uint32_t>(c.value)), c.field) << c.value;
  }
}

TEST(FormatFixedSweep, EveryFloatInMinusOneToOne) {
  // Both signs: +0 ... +1.0 (0x3F800000) and -0 ... -1.0; subnormals
  // included.
  constexpr uint64_t kPerSign = uint64_t{0x3F800000} + 1;
  constexpr uint64_t kTotal = 2 * kPerSign;
  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());

  std::atomic<uint64_t> checked{0};
  std::atomic<uint64_t> mismatches{0};
  std::mutex printing;
  int printed = 0;
  const auto start = std::chrono::steady_clock::now();

  auto work = [&](uint64_t begin, uint64_t end) {
    uint64_t mine = 0;
    for (uint64_t i = begin; i < end; ++i) {
      const uint32_t bits =
          i < kPerSign ? static_cast<uint32_t>(i) : static_cast<uint32_t>(i - kPerSign) | 0x80000000u;
      const std::string got = formatFixed(std::bit_cast<float>(bits), 9, 4);
      const std::string want = referenceField(bits);
      if (got != want) {
        mismatches.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(printing);
        if (printed < 20) {
          ++printed;
          std::printf("mismatch: bits %08X (%.9g): got '%s', want '%s'\n", bits,
                      static_cast<double>(std::bit_cast<float>(bits)), got.c_str(), want.c_str());
        }
      }
      ++mine;
    }
    checked.fetch_add(mine);
  };

  std::vector<std::thread> pool;
  // Small slices handed out in turn keep every core busy to the end.
  std::atomic<uint64_t> next{0};
  constexpr uint64_t kSlice = 1 << 20;
  for (unsigned t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (;;) {
        const uint64_t begin = next.fetch_add(kSlice);
        if (begin >= kTotal) return;
        work(begin, std::min(begin + kSlice, kTotal));
      }
    });
  }
  for (auto& t : pool) t.join();

  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("formatFixed(v, 9, 4): %llu values in [-1, 1], %llu mismatches, %.1f s on %u threads\n",
              static_cast<unsigned long long>(checked.load()),
              static_cast<unsigned long long>(mismatches.load()), seconds, threads);
  EXPECT_EQ(checked.load(), kTotal);
  EXPECT_EQ(mismatches.load(), 0u);
}

}  // namespace
}  // namespace treeagree
