#include "engine/bucket_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/window_count.h"

namespace treeagree::engine {
namespace {

// The count by buckets sorts each bucket's other values where they stand
// and takes the fine buckets from that order: its band is the windows' on
// one thread and several, on series of distinct values, of many ties with
// zeros of both signs and of one run (one bucket, one fine bucket), and it
// leaves each bucket holding the same other values as before.
TEST(BucketCount, SortsTheOtherSeriesInPlaceAndCountsAsTheWindows) {
  struct Series {
    const char* name;
    float (*draw)(std::mt19937_64&);
  };
  const Series kSeries[] = {
      {"distinct", [](std::mt19937_64& g) { return std::uniform_real_distribution<float>(0, 1)(g); }},
      {"ties and zeros of both signs",
       [](std::mt19937_64& g) {
         const auto v = static_cast<float>(g() % 40) * 0.025f;
         return g() & 1 ? -v : v;
       }},
      {"one value", [](std::mt19937_64&) { return 0.25f; }},
  };
  const uint32_t languages = 120;
  const std::size_t n = std::size_t{languages} * (languages - 1) / 2;
  std::mt19937_64 g(5);
  for (const Series& series : kSeries) {
    SCOPED_TRACE(series.name);
    std::vector<float> tree(n), matrix(n);
    for (float& v : tree) v = series.draw(g);
    for (float& v : matrix) v = std::uniform_real_distribution<float>(0, 1)(g);
    const MatrixSide matrixSide(languages, matrix);
    const TreeSide treeSide(languages, tree, matrixSide);
    const SortedSide& side = treeSide.sorted();
    std::vector<float> other(n + kTail, 0.0f);
    for (std::size_t p = 0; p < n; ++p) other[p] = matrix[side.pair(p)];
    const double w = bandSplits()[treeSide.split()].tree;
    int64_t wantPos = 0, wantNeg = 0;
    countWindows(false, side, other.data(), treeSide.windowEnd().data(), 0.0, false, false,
                 side.windowPairs[treeSide.split()], 1, wantPos, wantNeg);
    for (const unsigned threads : {1u, 4u}) {
      for (const bool allParts : {false, true}) {
        SCOPED_TRACE(std::to_string(threads) + " threads" + (allParts ? ", all parts" : ""));
        std::vector<float> sorted = other;
        BucketArrays arrays;
        int64_t pos = 0, neg = 0;
        countBucketed(false, side, sorted.data(), w, 0.0, false, allParts, false, threads, arrays,
                      pos, neg);
        EXPECT_EQ(pos, wantPos);
        EXPECT_EQ(neg, wantNeg);
        std::vector<float> a(other.begin(), other.end()), b(sorted.begin(), sorted.end());
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_TRUE(a == b);
      }
    }
  }
}

}  // namespace
}  // namespace treeagree::engine
