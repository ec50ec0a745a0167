// The permutations of a permutation test, the same on every machine, with
// every compiler and standard library and for any number of threads: the
// generator, the seeding and the shuffle are written out here rather than
// taken from <random>, whose distributions and std::shuffle differ between
// standard libraries.
//
//   SplitMix64:   x += 0x9E3779B97F4A7C15; return mix(x), with
//                 mix(z) = z ^= z >> 30, z *= 0xBF58476D1CE4E5B9,
//                          z ^= z >> 27, z *= 0x94D049BB133111EB, z ^ (z >> 31).
//   xoshiro256**: Blackman and Vigna's generator, 64-bit outputs.
//   Stream k:     permutation number k (1, 2, ...) has a generator of its
//                 own: SplitMix64 started at x = seed ^ mix(k) gives the four
//                 state words of xoshiro256** (in order). So permutation k
//                 never depends on how many came before it or on which
//                 thread draws it.
//   Bounded:      a number in [0, bound) is Lemire's multiply-and-shift of
//                 the upper 32 bits r of one output, r * bound >> 32, with
//                 the rejection that makes it exactly uniform: while the low
//                 32 bits of r * bound are below (2^32 - bound) mod bound,
//                 draw again.
//   Shuffle:      Fisher-Yates from the top: for i = n-1 down to 1, swap
//                 places i and bounded(i + 1), starting from 0, 1, ..., n-1.
#ifndef TREEAGREE_TOOLS_STATS_RNG_H_
#define TREEAGREE_TOOLS_STATS_RNG_H_

#include <cstdint>
#include <span>
#include <vector>

namespace treeagree::stats {

inline constexpr uint64_t kDefaultSeed = 20261222;

uint64_t splitMix64Mix(uint64_t z);

class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t state) : state_(state) {}
  uint64_t next();

 private:
  uint64_t state_;
};

class Xoshiro256StarStar {
 public:
  // The stream of permutation number `k` under `seed` (see above).
  static Xoshiro256StarStar forStream(uint64_t seed, uint64_t k);
  Xoshiro256StarStar(uint64_t s0, uint64_t s1, uint64_t s2, uint64_t s3) : s_{s0, s1, s2, s3} {}
  uint64_t next();
  // Uniform in [0, bound), 1 <= bound <= 2^32.
  uint32_t below(uint64_t bound);

 private:
  uint64_t s_[4];
};

// Fills `order` with permutation number `k` of 0 .. order.size() - 1.
void permutationFor(uint64_t seed, uint64_t k, std::span<uint32_t> order);

// The same within groups (--strata): `order` starts as the identity and
// each group, in the order given, is shuffled as above over its own places
// (Fisher-Yates from the top of the group's list, swapping the values at
// places group[i] and group[below(i + 1)]), all groups drawing from the one
// generator of permutation `k`. One group of every place, in order, gives
// permutationFor's permutation.
void permutationWithin(uint64_t seed, uint64_t k, std::span<const std::vector<uint32_t>> groups,
                       std::span<uint32_t> order);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_RNG_H_
