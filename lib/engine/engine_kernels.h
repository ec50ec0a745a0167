// The loops the engine counts the band with, and the one place that
// chooses them for this machine: a table of the loops for the band's
// windows and for the count by buckets, the portable ones everywhere and,
// where the processor runs AVX2, the vector loops of engine_x86.cc. The
// tables hold the same counts (the tests run both).
#ifndef TREEAGREE_LIB_ENGINE_ENGINE_KERNELS_H_
#define TREEAGREE_LIB_ENGINE_ENGINE_KERNELS_H_

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "agreement/agreement_kernels.h"
#include "engine/sorted_side.h"

namespace treeagree::engine {

// A place of the count by buckets: its own and its other value.
struct BucketRow {
  double own, other;
};

// The exact test of the candidates q in [from, to) against p: in the
// window (0 < |own change| <= w), with kSkipNear beyond `near` in the
// other series, and in the band.
template <bool kSkipNear>
void countCandidatesPortable(BucketRow p, const float* own, const float* other, uint32_t from,
                             uint32_t to, double w, double near, int64_t& pos, int64_t& neg) {
  using agreement::kLowerThreshold;
  using agreement::kUpperEdge;
  for (uint32_t q = from; q < to; ++q) {
    const double dOwn = static_cast<double>(own[q]) - p.own;
    const double dOther = static_cast<double>(other[q]) - p.other;
    const double P = dOwn * dOther;
    const bool counted = dOwn != 0.0 && std::fabs(dOwn) <= w &&
                         (!kSkipNear || std::fabs(dOther) > near);
    pos += counted & (P > 0.0) & (P < kUpperEdge);
    neg += counted & (P < 0.0) & (P >= kLowerThreshold);
  }
}

// Rows of candidates, tested together (most hold a few places: one call
// for many of them, and the vector loop masks each row's last step instead
// of finishing it in scalar code).
struct Slice {
  float own, other;
  uint32_t from, to;
};

// Rows gathered for the slice loops, with room for three more at all times
// between calls (a p adds at most three before its buffer is counted).
struct RowBuffer {
  static constexpr uint32_t kRows = 512;
  Slice row[kRows];
  uint32_t size = 0;
  void push(const Slice& slice) { row[size++] = slice; }
  bool full() const { return size + 3 > kRows; }
  std::span<const Slice> rows() const { return {row, size}; }
};

// Pointers into a range sorted by the other series, the bounds they were
// last moved to, and the other value of the p they were moved for (the
// pointers depend on it alone: a p of the same value keeps them).
struct CandidateEnds {
  std::array<uint32_t, 6> at;
  std::array<float, 6> bound;
  float x = NAN;
};

// The thresholds of the parts of a pair of bucket ranges (see
// countBandBucketed).
struct PartThresholds {
  double d2, d1, near, c1, c2;
};

// The loops, each indexed [skipNear] first (whether changes of at most
// `near` in the other series are left out).
struct Kernels {
  // The band pairs of pairs of runs [runBegin, runEnd) of the windows;
  // [skipNear][screen].
  using BandRuns = void (*)(const SortedSide& side, const float* other,
                            const uint32_t* windowEnd, double near, std::size_t runBegin,
                            std::size_t runEnd, int64_t& pos, int64_t& neg);
  BandRuns bandRuns[2][2];
  // The same pairs of pairs of every run's window, each told to both of its
  // places: to above[p] and above[q] when 0 < P < kUpperEdge, to below[p]
  // and below[q] when -t <= P < 0 (per sorted place, with kTail writable
  // places after the last); [skipNear][screen].
  using EachRuns = void (*)(const SortedSide& side, const float* other,
                            const uint32_t* windowEnd, double near, uint32_t* above,
                            uint32_t* below);
  EachRuns eachRuns[2][2];
  // The band pairs of pairs of one place (own value o, other value x)
  // with the places q of [from, to), in the window (0 < |own change| <= w)
  // and, with skipNear, beyond `near` in the other series: each told to
  // above[q] (0 < P < kUpperEdge) or below[q] (-t <= P < 0), their numbers
  // added to up and down, the place's own (kTail places after `to` are
  // readable and writable, left as they are); [skipNear][screen].
  using EachRow = void (*)(float o, float x, const float* own, const float* other,
                           uint32_t from, uint32_t to, double w, double near, uint32_t* above,
                           uint32_t* below, uint32_t& up, uint32_t& down);
  EachRow eachRow[2][2];
  // Rows of candidates; [skipNear][how]: 0 in double precision, 1 screened
  // with the window's test, 2 screened with every candidate known to be in
  // the window.
  using Slices = void (*)(std::span<const Slice> slices, const float* own, const float* other,
                          double w, double near, int64_t& pos, int64_t& neg);
  Slices slices[2][3];
  // Screened, eight p (places s, s + 1, ..., count of them) against the
  // later places of their bucket, [s + 1, end); null where the rows serve.
  using Within = void (*)(const float* own, const float* other, uint32_t s, uint32_t count,
                          uint32_t end, double w, double near, int64_t& pos, int64_t& neg);
  Within within[2];
  // Screened, the places [begin, end) against the candidates of the later
  // places [first, last), eight p a block; [skipNear][window test]; null
  // where the rows serve.
  using Blocks = void (*)(const float* own, const float* other, uint32_t begin, uint32_t end,
                          uint32_t first, uint32_t last, double d2, double c2, double w,
                          double near, int64_t& pos, int64_t& neg);
  Blocks blocks[2][2];
  // The rows of the places [begin, end) against the later places
  // [first, last), by float bounds (with `parts`, the parts in the band
  // counted by their sizes), calling flush(context) whenever the buffer may
  // be full; null where the portable pointers serve.
  using GatherRows = void (*)(const float* own, const float* other, uint32_t begin, uint32_t end,
                              uint32_t first, uint32_t last, const PartThresholds* parts,
                              double d2, double c2, RowBuffer& rows, int64_t& pos, int64_t& neg,
                              void (*flush)(void*), void* context);
  GatherRows gatherRows;
};

// The portable loops.
Kernels portableKernels();
#if defined(__x86_64__)
// The portable table with the AVX2 loops in place (engine_x86.cc).
Kernels avx2Kernels();
#endif

// The loops of this machine, or with vectorLoops false the portable ones
// (for the tests): the one dispatch point.
const Kernels& kernels(bool vectorLoops);

// Round to nearest, no flush to zero, subnormals kept: the environment the
// screening in single precision needs.
bool defaultEnvironment();

}  // namespace treeagree::engine

#endif  // TREEAGREE_LIB_ENGINE_ENGINE_KERNELS_H_
