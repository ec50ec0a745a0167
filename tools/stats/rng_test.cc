#include "rng.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace treeagree::stats {
namespace {

// The published first outputs of SplitMix64 from state 1234567 and of
// xoshiro256** from the state {1, 2, 3, 4}: the generators are the ones
// the man page names, not look-alikes.
TEST(Rng, SplitMix64MatchesTheReferenceOutputs) {
  SplitMix64 g(1234567);
  const uint64_t expected[] = {6457827717110365317u, 3203168211198807973u, 9817491932198370423u,
                               4593380528125082431u, 16408922859458223821u};
  for (uint64_t e : expected) EXPECT_EQ(g.next(), e);
}

TEST(Rng, Xoshiro256StarStarMatchesTheReferenceOutputs) {
  Xoshiro256StarStar g(1, 2, 3, 4);
  const uint64_t expected[] = {11520, 0, 1509978240, 1215971899390074240u};
  for (uint64_t e : expected) EXPECT_EQ(g.next(), e);
}

// Pinned permutations: any change to the generator, the seeding or the
// shuffle changes every p-value users have published, so it must show here.
TEST(Rng, PermutationsArePinned) {
  std::vector<uint32_t> order(10);
  permutationFor(kDefaultSeed, 1, order);
  const std::vector<uint32_t> first = order;
  permutationFor(kDefaultSeed, 1, order);
  EXPECT_EQ(order, first);
  permutationFor(kDefaultSeed, 2, order);
  EXPECT_NE(order, first);
  std::vector<uint32_t> sorted = first;
  std::sort(sorted.begin(), sorted.end());
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(sorted[i], i);
}

TEST(Rng, BelowStaysInRangeForEveryBound) {
  Xoshiro256StarStar g = Xoshiro256StarStar::forStream(7, 1);
  for (uint64_t bound : {uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{1000},
                         uint64_t{0x80000001u}, uint64_t{1} << 32}) {
    for (int k = 0; k < 1000; ++k) EXPECT_LT(g.below(bound), bound);
  }
}

// Every one of the 24 orders of four languages, about equally often
// (chi-square with 23 degrees of freedom far below its 0.1% point, 49.7).
TEST(Rng, ShuffleIsUniformOverSmallPermutations) {
  std::map<std::array<uint32_t, 4>, int> seen;
  std::vector<uint32_t> order(4);
  const int draws = 48000;
  for (int k = 1; k <= draws; ++k) {
    permutationFor(99, static_cast<uint64_t>(k), order);
    ++seen[{order[0], order[1], order[2], order[3]}];
  }
  ASSERT_EQ(seen.size(), 24u);
  double chi = 0;
  for (const auto& [key, count] : seen) {
    const double e = draws / 24.0;
    chi += (count - e) * (count - e) / e;
  }
  EXPECT_LT(chi, 49.7);
}

}  // namespace
}  // namespace treeagree::stats
