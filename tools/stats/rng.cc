/*
 * Turns a seed and a permutation number into a shuffled order with integer arithmetic alone. Both
 * permutation functions reset the order to the identity, build a generator local to the call, and
 * take each swap partner from below(). No state outlives a call, so threads can fill separate
 * orders at once.
 */
#include "rng.h"

#include <utility>

namespace treeagree::stats {
namespace {

constexpr uint64_t kGolden = 0x9E3779B97F4A7C15u;

// Needs k from 1 to 63: a shift by 64 is undefined.
constexpr uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

uint64_t splitMix64Mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

uint64_t SplitMix64::next() {
  state_ += kGolden;
  return splitMix64Mix(state_);
}

Xoshiro256StarStar Xoshiro256StarStar::forStream(uint64_t seed, uint64_t k) {
  SplitMix64 init(seed ^ splitMix64Mix(k));
  const uint64_t s0 = init.next();
  const uint64_t s1 = init.next();
  const uint64_t s2 = init.next();
  const uint64_t s3 = init.next();
  return {s0, s1, s2, s3};
}

uint64_t Xoshiro256StarStar::next() {
  const uint64_t result = rotl(s_[1] * 5, 7) * 9;
  // Taken before s_[1] changes; the updates below read words already changed, so their order
  // matters.
  const uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = rotl(s_[3], 45);
  return result;
}

uint32_t Xoshiro256StarStar::below(uint64_t bound) {
  uint64_t m = (next() >> 32) * bound;
  auto low = static_cast<uint32_t>(m);
  // The threshold, a remainder by bound, is less than bound, so a larger low half skips the
  // division. For bound 3 it is 1: only a low half of 0 is redrawn.
  if (low < bound) {
    // (2^32 - bound) mod bound, in 64 bits so that bound = 2^32 works.
    const uint64_t threshold = ((uint64_t{1} << 32) - bound) % bound;
    while (low < threshold) {
      m = (next() >> 32) * bound;
      low = static_cast<uint32_t>(m);
    }
  }
  return static_cast<uint32_t>(m >> 32);
}

void permutationFor(uint64_t seed, uint64_t k, std::span<uint32_t> order) {
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  // With an empty span, size() - 1 would wrap to a huge index.
  if (order.size() < 2) return;
  Xoshiro256StarStar generator = Xoshiro256StarStar::forStream(seed, k);
  for (std::size_t i = order.size() - 1; i >= 1; --i) {
    const uint32_t j = generator.below(i + 1);
    std::swap(order[i], order[j]);
  }
}

void permutationWithin(uint64_t seed, uint64_t k, std::span<const std::vector<uint32_t>> groups,
                       std::span<uint32_t> order) {
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  Xoshiro256StarStar generator = Xoshiro256StarStar::forStream(seed, k);
  for (const std::vector<uint32_t>& group : groups) {
    // The body sees i from size - 1 down to 1; a group of one or none draws nothing.
    for (std::size_t i = group.size(); i-- > 1;) {
      const uint32_t j = generator.below(i + 1);
      std::swap(order[group[i]], order[group[j]]);
    }
  }
}

}  // namespace treeagree::stats
