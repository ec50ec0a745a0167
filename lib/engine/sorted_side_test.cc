#include "engine/sorted_side.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace treeagree::engine {
namespace {

// The radix sort on any number of threads is the stable sort by the upper
// 32 bits: keys of many ties, of one shared digit (skipped), of all the
// same, at sizes that cut into blocks unevenly.
TEST(RadixSort, IsTheStableSortOnEveryNumberOfThreads) {
  struct Keys {
    const char* name;
    uint64_t mask, fixed;  // the key is (random & mask) | fixed
  };
  const Keys kKeys[] = {
      {"random keys", 0xFFFFFFFFu, 0},
      {"few keys: many ties", 0x7u, 0x12345678u},
      {"the low digit shared", 0xFFFFF800u, 0x3FFu},
      {"one key", 0, 0xDEADBEEFu},
  };
  std::mt19937_64 g(9);
  for (const Keys& keys : kKeys) {
    for (std::size_t n : {std::size_t{1}, std::size_t{1000}, std::size_t{300007}}) {
      SCOPED_TRACE(std::string(keys.name) + ", " + std::to_string(n) + " items");
      std::vector<uint64_t> items(n);
      for (std::size_t k = 0; k < n; ++k) {
        items[k] = (((g() & keys.mask) | keys.fixed) << 32) | static_cast<uint32_t>(g());
      }
      std::vector<uint64_t> expected = items;
      std::stable_sort(expected.begin(), expected.end(),
                       [](uint64_t x, uint64_t y) { return (x >> 32) < (y >> 32); });
      for (unsigned threads : {1u, 2u, 3u, 15u}) {
        SCOPED_TRACE(threads);
        std::vector<uint64_t> sorted = items;
        radixSort(sorted, threads);
        EXPECT_TRUE(sorted == expected);
      }
    }
  }
}

}  // namespace
}  // namespace treeagree::engine
