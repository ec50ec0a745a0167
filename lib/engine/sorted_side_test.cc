#include "engine/sorted_side.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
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

// The sort in place is the sort by the whole item: keys of many ties, of
// shared bytes (high, low, all), few items and many, and lower halves in
// any order. Where the lower halves rise with the items' order, as a side's
// languages do, it is radixSort's stable order.
TEST(SortInPlace, IsTheSortByTheWholeItem) {
  struct Keys {
    const char* name;
    uint64_t mask, fixed;  // the key is (random & mask) | fixed
  };
  const Keys kKeys[] = {
      {"random keys", 0xFFFFFFFFu, 0},
      {"few keys: many ties", 0x7u, 0x12345678u},
      {"the top bytes shared", 0x0000FFFFu, 0x3F800000u},
      {"the low bytes shared", 0xFFFF0000u, 0x1234u},
      {"one key", 0, 0xDEADBEEFu},
  };
  std::mt19937_64 g(11);
  for (const Keys& keys : kKeys) {
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{64}, std::size_t{65},
                          std::size_t{1000}, std::size_t{300007}}) {
      for (const bool rising : {false, true}) {
        SCOPED_TRACE(std::string(keys.name) + ", " + std::to_string(n) + " items" +
                     (rising ? ", rising lower halves" : ""));
        std::vector<uint64_t> items(n);
        for (std::size_t k = 0; k < n; ++k) {
          const uint64_t low = rising ? k * 3 : static_cast<uint32_t>(g() & 0xFFFF00FFu);
          items[k] = (((g() & keys.mask) | keys.fixed) << 32) | low;
        }
        std::vector<uint64_t> expected = items;
        std::sort(expected.begin(), expected.end());
        std::vector<uint64_t> sorted = items;
        sortInPlace(sorted);
        EXPECT_TRUE(sorted == expected);
        if (rising && n > 0) {
          radixSort(items, 1);
          EXPECT_TRUE(sorted == items);
        }
      }
    }
  }
}

void expectSameSorted(const SortedSide& got, const SortedSide& want) {
  EXPECT_TRUE(got.value == want.value);
  EXPECT_TRUE(got.languages == want.languages);
  EXPECT_TRUE(got.runStart == want.runStart);
  EXPECT_EQ(got.windowPairs, want.windowPairs);
  EXPECT_EQ(got.plain, want.plain);
  EXPECT_EQ(got.low, want.low);
  EXPECT_EQ(got.high, want.high);
}

// The sides built on 2, 3 and 15 threads (blocks of rows, of places and of
// runs) are the one-thread sides: distinct values, values of many ties
// with zeros of both signs, one value, and a side of no languages.
TEST(Sides, AreTheSameOnEveryNumberOfThreads) {
  struct Values {
    const char* name;
    std::function<float(std::mt19937_64&)> draw;
  };
  const Values kValues[] = {
      {"distinct", [](std::mt19937_64& g) { return std::uniform_real_distribution<float>(0, 1)(g); }},
      {"ties and zeros of both signs",
       [](std::mt19937_64& g) {
         const auto v = static_cast<float>(g() % 40) * 0.025f;
         return g() & 1 ? -v : v;
       }},
      {"one value", [](std::mt19937_64&) { return 0.5f; }},
  };
  const uint32_t n = 700;
  for (const Values& values : kValues) {
    for (const uint32_t languages : {n, 0u}) {
      SCOPED_TRACE(std::string(values.name) + (languages == 0 ? ", no languages" : ""));
      std::mt19937_64 g(17);
      std::vector<float> tree(uint64_t{n} * (n - 1) / 2), matrix(tree.size());
      for (float& v : tree) v = values.draw(g);
      for (float& v : matrix) v = values.draw(g);
      const MatrixSide matrixOne(languages, matrix);
      const TreeSide treeOne(languages, tree, matrixOne);
      for (unsigned threads : {2u, 3u, 15u}) {
        SCOPED_TRACE(threads);
        const MatrixSide matrixSide(languages, matrix, threads);
        expectSameSorted(matrixSide.sorted(), matrixOne.sorted());
        EXPECT_TRUE(std::equal(matrixSide.rank().begin(), matrixSide.rank().end(),
                               matrixOne.rank().begin(), matrixOne.rank().end()));
        EXPECT_EQ(matrixSide.ranks(), matrixOne.ranks());
        const TreeSide treeSide(languages, tree, matrixSide, threads);
        expectSameSorted(treeSide.sorted(), treeOne.sorted());
        EXPECT_EQ(treeSide.split(), treeOne.split());
      }
    }
  }
}

}  // namespace
}  // namespace treeagree::engine
