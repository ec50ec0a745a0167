// A pair of ranges of bucketed places, each sorted by the other series,
// counted for the band: the pairs of pairs within one range, and those of
// a range with a later one whose own changes are bounded by [lo, up]: what
// the count by buckets (bucket_count.h) and the hierarchy of buckets
// (band_hierarchy.h) count with.
//
// Why a pair of buckets counts exactly (docs/engine.md, bucket bounds). The
// sorted values are cut into buckets (equal values always share a bucket),
// and each bucket's places are sorted by the other series; w is the
// window's width (infinite where every pair of pairs is taken). For p in bucket i and q
// in a later bucket j the own change dOwn = fl(own_q - own_p) lies in
// [lo, up], lo = fl(min_j - max_i) > 0 and up = fl(max_j - min_i), since
// fl(x - y) is monotone in x and in -y. With dOther = fl(other_q - other_p)
// the product P = fl(dOwn dOther) is, for dOther > 0, between fl(lo dOther)
// and fl(up dOther), and for dOther < 0 the negation of the same for
// |dOther| (rounding to nearest is symmetric), because fl is monotone and
// the exact product is monotone in each positive factor. So, when up <= w
// (every such pair of pairs is in the window):
//   - dOther > 0 below c1, the least double with fl(up c1) >= kUpperEdge,
//     is in the band (0 < P < kUpperEdge), and from c2, the least with
//     fl(lo c2) >= kUpperEdge, it is out of it;
//   - dOther < 0 with |dOther| at most d1, the greatest double with
//     fl(up d1) <= t, is in the band (-t <= P < 0), and beyond d2, the
//     greatest with fl(lo d2) <= t, out of it;
// (a product of two non-zero changes of floats is at least 2^-298 and so
// never rounds to zero). Each of these sets of q, and the q whose
// |dOther| > near (with kSkipNear), is a contiguous part of bucket j's
// order, since fl(other_q - other_p) is monotone in other_q; the parts in
// the band are counted by their sizes, only those between c1 and c2 (d1
// and d2) are enumerated with the exact test. Where up > w the window's
// test decides too, so every candidate below c2 (d2) is enumerated. As p
// runs through bucket i in the order of the other series, each part's ends
// only move forward (fl(other_q - other_p) falls as other_p grows): six
// pointers a pair of buckets instead of searches. The exact test of every
// candidate is the windows' own: 0 < |dOwn| <= w, |dOther| > near (with
// kSkipNear) and the band; pairs of pairs within a bucket are all
// candidates. So the counts are those of the windows.
//
// Where the parts in the band would hold few places a p, counting them by
// their sizes costs more than testing them, and a pair of buckets has only
// its candidates tested, eight p at a time against the union of their
// rows.
#ifndef TREEAGREE_LIB_ENGINE_BUCKET_PAIRS_H_
#define TREEAGREE_LIB_ENGINE_BUCKET_PAIRS_H_

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "agreement/agreement_kernels.h"
#include "engine/engine_kernels.h"

namespace treeagree::engine {

// The least double x with fl(L x) >= edge, and the greatest with
// fl(L x) <= edge, for L > 0 (fl(L x) is monotone in x; the quotient is
// within an ulp or two of either).
inline double leastReaching(double L, double edge) {
  double x = edge / L;
  while (x > 0 && L * x >= edge) x = std::nextafter(x, -INFINITY);
  while (L * x < edge) x = std::nextafter(x, INFINITY);
  return x;
}
inline double greatestWithin(double L, double edge) {
  double x = edge / L;
  while (L * x > edge) x = std::nextafter(x, -INFINITY);
  while (x < INFINITY && L * std::nextafter(x, INFINITY) <= edge) x = std::nextafter(x, INFINITY);
  return x;
}

// The places a p of the band's parts of a pair of buckets from which they
// are counted by their sizes.
inline constexpr double kCertainFrom = 64;

// Where the pairs of pairs are told to their places (the per-pair counts
// of pair_counts.h): each place's pairs of pairs in the band with
// 0 < P < kUpperEdge (above) and with -t <= P < 0 (below), by the place's
// number (its sorted place).
struct PlaceSums {
  uint32_t* above;
  uint32_t* below;
};

// Counts into its own sums (a caller's may share a cache line with another
// thread's) with the loops of `loops`; window width w (infinite: no
// window), with kSkipNear leaving out other changes of at most `near`.
// Given `each`, it tells every pair of pairs of the band to both of its
// places instead (the sums stay 0): a part counted by its size adds its
// size to the place p it is counted for and 1 to each of its places,
// through difference arrays over the positions of the later range, and a
// candidate found in the band adds 1 to both.
template <bool kSkipNear>
class BucketPairs {
 public:
  BucketPairs(const Kernels& loops, double w, double near, bool screen, bool allParts,
              const PlaceSums* each = nullptr)
      : loops_(loops), w_(w), near_(near), screen_(screen), allParts_(allParts), each_(each) {}

  // The arrays the ranges index: own and other value of every place (kTail
  // readable values after the last) and, where pairs of pairs are told to
  // their places, the place's number (`place`). The rows gathered on the
  // arrays before are counted first.
  void setArrays(const float* own, const float* other, const uint32_t* place = nullptr) {
    flush(false);
    o_ = own;
    b_ = other;
    place_ = place;
  }

  // The pairs of pairs within places [begin, end) of the arrays.
  void within(uint32_t begin, uint32_t end);

  // The pairs of pairs of places [begin, end) with the later places
  // [first, last), their own changes in [lo, up], lo > 0. False when none
  // can be in the band and every later range has them farther.
  bool across(uint32_t begin, uint32_t end, uint32_t first, uint32_t last, double lo, double up);

  // Counts what is gathered; the sums are complete after it.
  void finish() { flush(false); }
  int64_t pos() const { return pos_; }
  int64_t neg() const { return neg_; }

 private:
    // A pointer moves a place or two for most p: four steps without branches
  // (the predicates hold for a first part of the places only, so a place
  // counts when it and the places before it hold), then a loop for the
  // rare rest. The places after `last` are readable (the next bucket's or
  // the padding), their tests masked.
  template <typename Before>
  static void advance(uint32_t& q, uint32_t last, Before before) {
    const uint32_t t0 = (q < last) & before(q);
    const uint32_t t1 = t0 & (q + 1 < last) & before(q + 1);
    const uint32_t t2 = t1 & (q + 2 < last) & before(q + 2);
    const uint32_t t3 = t2 & (q + 3 < last) & before(q + 3);
    q += t0 + t1 + t2 + t3;
    if (t3) {
      while (q < last && before(q)) ++q;
    }
  }

  // Counts the rows gathered, all of them or, with `full`, those of a
  // buffer with no room left for a p's rows.
  void flush(bool full) {
    if (!full || slices_.full()) {
      loops_.slices[kSkipNear][screen_ ? 1 : 0](slices_.rows(), o_, b_, w_, near_, pos_, neg_);
      slices_.size = 0;
    }
    if (!full || inside_.full()) {
      loops_.slices[kSkipNear][screen_ ? 2 : 0](inside_.rows(), o_, b_, w_, near_, pos_, neg_);
      inside_.size = 0;
    }
  }
  static void flushFull(void* self) { static_cast<BucketPairs*>(self)->flush(true); }

  // The places [from, to) of the arrays made ready to be told pairs of
  // pairs (their position sums and difference arrays, all 0 outside a
  // range in hand).
  void ready(uint32_t to) {
    if (upAt_.size() < to + kTail + 1) {
      for (std::vector<uint32_t>* v : {&upAt_, &downAt_}) v->resize(to + kTail + 1, 0);
      for (std::vector<int32_t>* v : {&upFrom_, &downFrom_}) v->resize(to + kTail + 1, 0);
    }
  }
  // A place's row of candidates [from, to), each found in the band told to
  // its position and counted in up, down (the place's).
  void eachRow(uint32_t s, uint32_t from, uint32_t to, uint32_t& up, uint32_t& down) {
    if (from < to) {
      loops_.eachRow[kSkipNear][screen_](o_[s], b_[s], o_, b_, from, to, w_, near_,
                                        upAt_.data(), downAt_.data(), up, down);
    }
  }
  // What the positions [from, to) were told, to their places, and the
  // positions cleared.
  void tell(uint32_t from, uint32_t to) {
    int32_t upRun = 0, downRun = 0;
    for (uint32_t q = from; q < to; ++q) {
      upRun += upFrom_[q];
      downRun += downFrom_[q];
      each_->above[place_[q]] += upAt_[q] + static_cast<uint32_t>(upRun);
      each_->below[place_[q]] += downAt_[q] + static_cast<uint32_t>(downRun);
      upAt_[q] = downAt_[q] = 0;
      upFrom_[q] = downFrom_[q] = 0;
    }
    upFrom_[to] = downFrom_[to] = 0;
  }
  // A part [from, to) wholly in the band for the place at s.
  static void part(std::vector<int32_t>& starts, uint32_t from, uint32_t to) {
    if (from < to) {
      ++starts[from];
      --starts[to];
    }
  }
  void eachWithin(uint32_t begin, uint32_t end);

  const Kernels& loops_;
  double w_, near_;
  bool screen_, allParts_;
  int64_t pos_ = 0, neg_ = 0;
  // Rows whose candidates the window must test, and rows wholly inside it.
  RowBuffer slices_, inside_;
  const float* o_ = nullptr;
  const float* b_ = nullptr;
  const PlaceSums* each_;
  const uint32_t* place_ = nullptr;
  // By position of the arrays: the pairs of pairs found for each, and the
  // parts that start (+1) and end (-1) there.
  std::vector<uint32_t> upAt_, downAt_;
  std::vector<int32_t> upFrom_, downFrom_;
};

template <bool kSkipNear>
void BucketPairs<kSkipNear>::eachWithin(uint32_t begin, uint32_t end) {
  ready(end);
  for (uint32_t s = begin; s + 1 < end; ++s) {
    uint32_t up = 0, down = 0;
    eachRow(s, s + 1, end, up, down);
    each_->above[place_[s]] += up;
    each_->below[place_[s]] += down;
  }
  tell(begin, end);
}

template <bool kSkipNear>
void BucketPairs<kSkipNear>::within(uint32_t begin, uint32_t end) {
  if (each_ != nullptr) {
    eachWithin(begin, end);
    return;
  }
  if (screen_ && loops_.within[kSkipNear] != nullptr) {
    for (uint32_t s = begin; s + 1 < end; s += 8) {
      loops_.within[kSkipNear](o_, b_, s, std::min(end - s, 8u), end, w_, near_, pos_, neg_);
    }
    return;
  }
  for (uint32_t s = begin; s + 1 < end; ++s) {
    slices_.push({o_[s], b_[s], s + 1, end});
    flush(true);
  }
}

template <bool kSkipNear>
bool BucketPairs<kSkipNear>::across(uint32_t begin, uint32_t end, uint32_t first, uint32_t last,
                                    double lo, double up) {
  using agreement::kUpperEdge;
  const double tie = -agreement::kLowerThreshold;
  const double w = w_, near = near_;
  const float* o = o_;
  const float* b = b_;
  int64_t& pos = pos_;
  int64_t& neg = neg_;
  if (lo > w) return false;
  const double c2 = leastReaching(lo, kUpperEdge), d2 = greatestWithin(lo, tie);
  // No candidate can pass |other change| > near.
  if (kSkipNear && c2 <= near && d2 <= near) return true;
  const bool inWindow = up <= w;
  const double c1 = inWindow ? leastReaching(up, kUpperEdge) : 0.0;
  const double d1 = inWindow ? greatestWithin(up, tie) : near;
  // Counting the parts in the band by their sizes costs four more
  // pointers; it pays where those parts hold several places a p.
  const double spread = static_cast<double>(b[last - 1]) - static_cast<double>(b[first]);
  const double certainWidth = c1 + d1 - 2 * near;
  const bool byParts =
      inWindow && certainWidth > 0 &&
      (allParts_ || (last - first) * std::min(1.0, certainWidth / spread) >= kCertainFrom);
  // First places of [first, last), for the current p (x its other
  // value), whose fl(x - y) <= d2, <= d1, <= near, and whose
  // fl(y - x) > near, >= c1, >= c2 (y the place's other value).
  uint32_t n0 = first, n1 = first, nz = first, pz = first, p1 = first, p2 = first;
  RowBuffer& rows = inWindow ? inside_ : slices_;
  // One own change for every pair of pairs: c1 = c2 and d1 = d2, no shell,
  // and the exact pointers alone count the band (float bounds would leave
  // a shell around each edge to test, most of all where many other values
  // are equal and sit on the edge).
  const bool single = inWindow && lo == up;
  const bool each = each_ != nullptr;
  if (each) ready(last);
  if (!each && screen_ && !single && !byParts && loops_.blocks[kSkipNear][!inWindow] != nullptr) {
    loops_.blocks[kSkipNear][!inWindow](o, b, begin, end, first, last, d2, c2, w, near, pos,
                                       neg);
    return true;
  }
  if (!each && loops_.gatherRows != nullptr && !single) {
    const PartThresholds parts{d2, d1, near, c1, c2};
    loops_.gatherRows(o, b, begin, end, first, last, byParts ? &parts : nullptr, d2, c2, rows,
                     pos, neg, flushFull, this);
    return true;
  }
  for (uint32_t s = begin; s < end; ++s) {
    const double x = b[s];
    advance(n0, last, [&](uint32_t q) { return x - static_cast<double>(b[q]) > d2; });
    advance(p2, last, [&](uint32_t q) { return static_cast<double>(b[q]) - x < c2; });
    if (!byParts && !single) {
      // p2 >= n0: the places before n0 have other values below x.
      if (each) {
        uint32_t upS = 0, downS = 0;
        eachRow(s, n0, p2, upS, downS);
        each_->above[place_[s]] += upS;
        each_->below[place_[s]] += downS;
        continue;
      }
      if (n0 < p2) rows.push({o[s], b[s], n0, p2});
      flush(true);
      continue;
    }
    // Each pointer on its own (so that their loads overlap), then the
    // ends of the parts from them.
    advance(n1, last, [&](uint32_t q) { return x - static_cast<double>(b[q]) > d1; });
    advance(nz, last, [&](uint32_t q) { return x - static_cast<double>(b[q]) > near; });
    advance(pz, last, [&](uint32_t q) { return static_cast<double>(b[q]) - x <= near; });
    advance(p1, last, [&](uint32_t q) { return static_cast<double>(b[q]) - x < c1; });
    // n1 >= n0 as d1 <= d2; pz >= nz and p1 >= n0 as the places before
    // n0 have other values below x; where d2 < near the places between
    // nz and n0 are out of the band.
    const uint32_t negEnd = std::max(nz, n0);
    const uint32_t negCertain = std::min(n1, negEnd), posCertain = std::max(pz, p1);
    const uint32_t posEnd = std::max(p2, posCertain);
    if (each) {
      uint32_t upS = posCertain - pz, downS = negEnd - negCertain;
      part(downFrom_, negCertain, negEnd);
      part(upFrom_, pz, posCertain);
      eachRow(s, n0, negCertain, upS, downS);
      eachRow(s, posCertain, posEnd, upS, downS);
      each_->above[place_[s]] += upS;
      each_->below[place_[s]] += downS;
      continue;
    }
    neg += negEnd - negCertain;
    pos += posCertain - pz;
    if (n0 < negCertain) rows.push({o[s], b[s], n0, negCertain});
    if (posCertain < posEnd) rows.push({o[s], b[s], posCertain, posEnd});
    flush(true);
  }
  if (each) tell(first, last);
  return true;
}

}  // namespace treeagree::engine

#endif  // TREEAGREE_LIB_ENGINE_BUCKET_PAIRS_H_
