/*
 * Counts pairs of places whose product of own and other change falls in a narrow band around zero,
 * in plain double-precision loops, and picks the table of loops the engine calls through. Work
 * arrives as runs with windows, as single rows or as gathered slices, and the loops add to the
 * caller's totals. kernels() returns one of two tables built once and shared by later calls.
 */
#include "engine/engine_kernels.h"

#include <cfenv>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace treeagree::engine {
namespace {

using agreement::kLowerThreshold;
using agreement::kUpperEdge;

// The band pairs of pairs (p, q) of the windows: p in run r, q in r's
// window; with kSkipNear those whose other change is at most `near` in
// magnitude are left out (the tree's windows hold them).
template <bool kSkipNear>
void countBandPortable(const SortedSide& side, const float* other, const uint32_t* windowEnd,
                       double near, std::size_t runBegin, std::size_t runEnd, int64_t& bandPos,
                       int64_t& bandNeg) {
  const float* own = side.value.data();
  int64_t pos = 0, neg = 0;
  for (std::size_t r = runBegin; r < runEnd; ++r) {
    // windowEnd[r] is a run index, one past the window's last run. With runStart {0, 2, 5} and
    // windowEnd[0] = 2, places 0 and 1 each meet places 2 to 4, six pairs; windowEnd[r] = r + 1
    // gives an empty window.
    const uint32_t from = side.runStart[r + 1];
    const uint32_t to = side.runStart[windowEnd[r]];
    for (uint32_t p = side.runStart[r]; p < from; ++p) {
      const double o = own[p];
      const double x = other[p];
      for (uint32_t q = from; q < to; ++q) {
        const double dOwn = static_cast<double>(own[q]) - o;
        const double dOther = static_cast<double>(other[q]) - x;
        const double P = dOwn * dOther;
        const bool counted = !kSkipNear || std::fabs(dOther) > near;
        // A product of exactly 0 adds to neither sum. The ends differ: kUpperEdge itself is
        // outside, kLowerThreshold itself inside.
        pos += counted & (P > 0.0) & (P < kUpperEdge);
        neg += counted & (P < 0.0) & (P >= kLowerThreshold);
      }
    }
  }
  bandPos += pos;
  bandNeg += neg;
}

template <bool kSkipNear>
void eachRowPortable(float ownP, float otherP, const float* own, const float* other,
                     uint32_t from, uint32_t to, double w, double near, uint32_t* above,
                     uint32_t* below, uint32_t& up, uint32_t& down) {
  const double o = ownP, x = otherP;
  for (uint32_t q = from; q < to; ++q) {
    const double dOwn = static_cast<double>(own[q]) - o;
    const double dOther = static_cast<double>(other[q]) - x;
    const double P = dOwn * dOther;
    // Holds 0 or 1, so the & below yields amounts that can be added without a branch.
    const uint32_t counted = dOwn != 0.0 && std::fabs(dOwn) <= w &&
                             (!kSkipNear || std::fabs(dOther) > near);
    const uint32_t a = counted & (P > 0.0) & (P < kUpperEdge);
    const uint32_t b = counted & (P < 0.0) & (P >= kLowerThreshold);
    above[q] += a;
    below[q] += b;
    up += a;
    down += b;
  }
}

// A window's places all lie after the run's (the own change is never 0)
// and within its width.
template <bool kSkipNear>
void eachBandPortable(const SortedSide& side, const float* other, const uint32_t* windowEnd,
                      double near, uint32_t* above, uint32_t* below) {
  const float* own = side.value.data();
  for (std::size_t r = 0; r < side.runs(); ++r) {
    const uint32_t from = side.runStart[r + 1];
    const uint32_t to = side.runStart[windowEnd[r]];
    for (uint32_t p = side.runStart[r]; p < from; ++p) {
      // An infinite width lets any finite own change pass the window test. up and down refer to
      // p's own entries, which the row's writes cannot touch because q starts after p's run.
      eachRowPortable<kSkipNear>(own[p], other[p], own, other, from, to, INFINITY, near, above,
                                 below, above[p], below[p]);
    }
  }
}

template <bool kSkipNear>
void countSlicesPortable(std::span<const Slice> slices, const float* own, const float* other,
                         double w, double near, int64_t& pos, int64_t& neg) {
  for (const Slice& s : slices) {
    countCandidatesPortable<kSkipNear>({s.own, s.other}, own, other, s.from, s.to, w, near, pos,
                                       neg);
  }
}

}  // namespace

Kernels portableKernels() {
  // The braces null every pointer, so within, blocks and gatherRows stay null, which tells callers
  // to use the rows instead.
  Kernels k{};
  for (int screen = 0; screen < 2; ++screen) {
    // Both screen settings get the same loop, since it is already exact.
    k.bandRuns[0][screen] = countBandPortable<false>;
    k.bandRuns[1][screen] = countBandPortable<true>;
    k.eachRuns[0][screen] = eachBandPortable<false>;
    k.eachRuns[1][screen] = eachBandPortable<true>;
    k.eachRow[0][screen] = eachRowPortable<false>;
    k.eachRow[1][screen] = eachRowPortable<true>;
  }
  for (int how = 0; how < 3; ++how) {
    // All three modes test the window, even mode 2, where it is known to hold.
    k.slices[0][how] = countSlicesPortable<false>;
    k.slices[1][how] = countSlicesPortable<true>;
  }
  return k;
}

const Kernels& kernels(bool vectorLoops) {
  static const Kernels portable = portableKernels();
#if defined(__x86_64__)
  static const Kernels vector =
      __builtin_cpu_supports("avx2") ? avx2Kernels() : portableKernels();
  return vectorLoops ? vector : portable;
#else
  (void)vectorLoops;
  return portable;
#endif
}

// Round to nearest, no flush to zero, subnormals kept.
bool defaultEnvironment() {
#if defined(__x86_64__)
  // The mask covers flush-to-zero (bit 15), rounding control (bits 14 and 13) and
  // denormals-are-zero (bit 6). The usual 0x1F80 gives 0 and passes.
  return (_mm_getcsr() & 0xE040u) == 0;
#else
  return std::fegetround() == FE_TONEAREST;
#endif
}

}  // namespace treeagree::engine
