#include "engine/bucket_count.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>
#include <vector>

#include "agreement/agreement_kernels.h"
#include "engine/bucket_pairs.h"
#include "engine/engine_kernels.h"
#include "engine/parts.h"

namespace treeagree::engine {
namespace {

using agreement::kLowerThreshold;
using agreement::kUpperEdge;

// The band of one side's windows without enumerating every pair of pairs of
// the windows. The sorted values are cut into buckets of width w / kBuckets
// (w the window width; equal values always share a bucket), and each
// bucket's places are sorted by the other series. For p in bucket i and q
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
// The bounds are loose where lo is small against up, most of all for a
// bucket and the next one (lo near 0: every place a candidate), and there
// the band is densest. So a bucket and the next are taken by fine buckets
// (kFine to a bucket, each sorted by the other series too), whose pairs
// have bounds kFine times tighter, and the buckets from the one after next
// on by buckets. Where the parts in the band would hold few places a p,
// counting them by their sizes costs more than testing them, and a pair
// of buckets has only its candidates tested, eight p at a time against
// the union of their rows.
constexpr int kBuckets = 8;
constexpr int kFine = 4;
// With allParts, the parts in the band are counted by their sizes
// wherever there are some; without vectorLoops the portable loops run.
// With `each`, every pair of pairs is told to its places instead, on one
// thread.
template <bool kSkipNear>
void countBucketedAs(const SortedSide& side, float* other, double w, double near,
                       bool screen, bool allParts, bool vectorLoops, unsigned threads,
                       BucketArrays& arrays, int64_t& bandPos, int64_t& bandNeg,
                       const PlaceSums* each = nullptr) {
  const std::size_t n = side.places();
  if (n < 2) return;
  const Kernels& loops = kernels(vectorLoops);
  // Buckets: contiguous places of the sorted series, equal values together;
  // each cut into kFine fine buckets. Fine bucket f of a value is
  // floor(x / (step / kFine)) = floor(kFine (x / step)) exactly (kFine a
  // power of two), so it lies in bucket floor(f / kFine).
  const double from = side.value[0];
  const double step = w / kBuckets;
  std::vector<uint32_t>& start = arrays.start;
  std::vector<uint32_t>& fineStart = arrays.fineStart;
  std::vector<uint32_t>& fineFirst = arrays.fineFirst;
  start.assign(1, 0);
  fineStart.assign(1, 0);
  fineFirst.assign(1, 0);
  {
    int64_t fine = 0;
    for (uint32_t p = 1; p < n; ++p) {
      const double x = (static_cast<double>(side.value[p]) - from) / step;
      const auto f = static_cast<int64_t>(x * kFine);
      if (f == fine) continue;
      if (f / kFine != fine / kFine) {
        start.push_back(p);
        fineFirst.push_back(static_cast<uint32_t>(fineStart.size()));
      }
      fineStart.push_back(p);
      fine = f;
    }
  }
  start.push_back(static_cast<uint32_t>(n));
  fineStart.push_back(static_cast<uint32_t>(n));
  fineFirst.push_back(static_cast<uint32_t>(fineStart.size() - 1));
  const std::size_t buckets = start.size() - 1;
  // Each bucket's places in the order of the other series, for the whole
  // series: their own values in `own`, their other values in the caller's
  // array itself, each bucket's sorted where it stands (4 bytes a pair
  // less than a copy). The fine buckets' likewise, only for the bucket in
  // hand and the next one, on each counting thread (two buckets' places
  // where a series' worth would take 8 bytes a pair more), taken from
  // their bucket's order.
  std::vector<float>& own = arrays.own;
  float* const oth = other;
  // Every place is written below; the tail only needs to be readable (the
  // caller's other series has its own).
  own.resize(n + kTail);
  std::fill(own.begin() + static_cast<long>(n), own.end(), 0.0f);
  // Where pairs of pairs are told to their places, each position's place.
  std::vector<uint32_t>& place = arrays.place;
  place.resize(each != nullptr ? n : 0);
  // Bucket i's places sorted by the other series (its value, then the
  // place), their other values where they stand: each place's other value
  // is read from a copy of the bucket's before its slot is written.
  auto sortBuckets = [&](std::size_t bucketBegin, std::size_t bucketEnd) {
    std::vector<uint64_t> keys;
    std::vector<float> before;
    for (std::size_t i = bucketBegin; i < bucketEnd; ++i) {
      const uint32_t begin = start[i], end = start[i + 1];
      keys.clear();
      for (uint32_t p = begin; p < end; ++p) {
        keys.push_back((uint64_t{orderKey(other[p])} << 32) | p);
      }
      std::sort(keys.begin(), keys.end());
      before.assign(other + begin, other + end);
      for (std::size_t k = 0; k < keys.size(); ++k) {
        const auto p = static_cast<uint32_t>(keys[k]);
        own[begin + k] = side.value[p];
        oth[begin + k] = before[p - begin];
        if (each != nullptr) place[begin + k] = p;
      }
    }
  };
  // A value's fine bucket number, as the fine buckets were cut above.
  auto fineOf = [&](float value) {
    const double x = (static_cast<double>(value) - from) / step;
    return static_cast<int64_t>(x * kFine);
  };
  // A counting thread's fine buckets of bucket i and the next, place
  // start[i] first: what the buffer held for buckets i - 1 and i is moved
  // up, so that a thread that counts buckets in turn sorts each fine
  // bucket once. The rows gathered on the buffer must be counted before it
  // changes (BucketPairs::setArrays does). Returns start[i].
  using Fine = BucketArrays::Fine;
  auto fineBuckets = [&](Fine& f, std::size_t i) {
    const uint32_t base = start[i], stop = start[std::min(buckets, i + 2)];
    if (f.own.size() < stop - base + kTail) {
      f.own.resize(stop - base + kTail);
      f.other.resize(stop - base + kTail);
    }
    if (each != nullptr && f.place.size() < f.own.size()) f.place.resize(f.own.size());
    // The fine buckets of a bucket in the bucket's order, each the
    // bucket's places in it (at most kFine, by rising number), so each in
    // the order of the other series.
    auto sortFine = [&](std::size_t bucket) {
      const uint32_t firstFine = fineFirst[bucket], fines = fineFirst[bucket + 1] - firstFine;
      int64_t number[kFine];
      uint32_t at[kFine];
      for (uint32_t g = 0; g < fines; ++g) {
        number[g] = fineOf(side.value[fineStart[firstFine + g]]);
        at[g] = fineStart[firstFine + g] - base;
      }
      for (uint32_t k = start[bucket]; k < start[bucket + 1]; ++k) {
        const int64_t fn = fineOf(own[k]);
        uint32_t g = 0;
        while (g + 1 < fines && number[g] != fn) ++g;
        f.own[at[g]] = own[k];
        f.other[at[g]] = oth[k];
        if (each != nullptr) f.place[at[g]] = place[k];
        ++at[g];
      }
    };
    if (f.held != SIZE_MAX && f.held + 1 == i) {
      const uint32_t from = start[i] - start[i - 1], size = start[i + 1] - start[i];
      std::copy(f.own.begin() + from, f.own.begin() + from + size, f.own.begin());
      std::copy(f.other.begin() + from, f.other.begin() + from + size, f.other.begin());
      if (each != nullptr) {
        std::copy(f.place.begin() + from, f.place.begin() + from + size, f.place.begin());
      }
    } else {
      sortFine(i);
    }
    if (i + 1 < buckets) sortFine(i + 1);
    f.held = i;
    std::fill(f.own.begin() + (stop - base), f.own.begin() + (stop - base) + kTail, 0.0f);
    std::fill(f.other.begin() + (stop - base), f.other.begin() + (stop - base) + kTail, 0.0f);
    return base;
  };
  auto work = [&](Fine& fine, std::size_t bucketBegin, std::size_t bucketEnd, int64_t& bucketPos,
                  int64_t& bucketNeg) {
    BucketPairs<kSkipNear> pairs(loops, w, near, screen, allParts, each);
    const uint32_t* wholePlaces = each != nullptr ? place.data() : nullptr;
    auto lowest = [&](uint32_t place) { return static_cast<double>(side.value[place]); };
    for (std::size_t i = bucketBegin; i < bucketEnd; ++i) {
      // The bucket and the next one by their fine buckets: within each,
      // and each with the later ones (the buffer's places from `base` on).
      pairs.setArrays(own.data(), oth, wholePlaces);  // what the buffer held is counted
      const uint32_t base = fineBuckets(fine, i);
      pairs.setArrays(fine.own.data(), fine.other.data(),
                      each != nullptr ? fine.place.data() : nullptr);
      const uint32_t fineEnd = fineFirst[std::min(buckets, i + 2)];
      for (uint32_t f = fineFirst[i]; f < fineFirst[i + 1]; ++f) {
        const uint32_t begin = fineStart[f], end = fineStart[f + 1];
        // A fine bucket of one value holds no pair of pairs of the band.
        if (lowest(begin) != lowest(end - 1)) pairs.within(begin - base, end - base);
        for (uint32_t g = f + 1; g < fineEnd; ++g) {
          const uint32_t first = fineStart[g], last = fineStart[g + 1];
          if (!pairs.across(begin - base, end - base, first - base, last - base,
                            lowest(first) - lowest(end - 1), lowest(last - 1) - lowest(begin))) {
            break;
          }
        }
      }
      // The buckets from the one after next on.
      pairs.setArrays(own.data(), oth, wholePlaces);
      const uint32_t begin = start[i], end = start[i + 1];
      for (std::size_t j = i + 2; j < buckets; ++j) {
        const uint32_t first = start[j], last = start[j + 1];
        if (!pairs.across(begin, end, first, last, lowest(first) - lowest(end - 1),
                          lowest(last - 1) - lowest(begin))) {
          break;
        }
      }
    }
    pairs.finish();
    bucketPos += pairs.pos();
    bucketNeg += pairs.neg();
  };
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, buckets));
  if (threads <= 1 || each != nullptr) {
    sortBuckets(0, buckets);
    arrays.fine.held = SIZE_MAX;
    work(arrays.fine, 0, buckets, bandPos, bandNeg);
    return;
  }
  // The buckets are sorted, then counted, each handed out a few at a time;
  // the integer sums do not depend on which thread took which. All are
  // sorted before any is counted, since a bucket's count reads the next.
  constexpr std::size_t kSortChunk = 16;
  std::atomic<std::size_t> nextSort{0}, next{0};
  std::vector<int64_t> pos(threads, 0), neg(threads, 0);
  runParts(threads, [&](unsigned) {
    for (std::size_t b; (b = nextSort.fetch_add(kSortChunk)) < buckets;) {
      sortBuckets(b, std::min(buckets, b + kSortChunk));
    }
  });
  runParts(threads, [&](unsigned t) {
    Fine fine;
    for (std::size_t b; (b = next.fetch_add(1)) < buckets;) work(fine, b, b + 1, pos[t], neg[t]);
  });
  for (unsigned t = 0; t < threads; ++t) {
    bandPos += pos[t];
    bandNeg += neg[t];
  }
}

}  // namespace

void countBucketed(bool skipNear, const SortedSide& side, float* other, double w,
                   double near, bool screen, bool allParts, bool vectorLoops, unsigned threads,
                   BucketArrays& arrays, int64_t& bandPos, int64_t& bandNeg) {
  if (skipNear) {
    countBucketedAs<true>(side, other, w, near, screen, allParts, vectorLoops, threads, arrays,
                          bandPos, bandNeg);
  } else {
    countBucketedAs<false>(side, other, w, near, screen, allParts, vectorLoops, threads, arrays,
                           bandPos, bandNeg);
  }
}

void tellBucketed(bool skipNear, const SortedSide& side, float* other, double w,
                  double near, bool screen, bool vectorLoops, BucketArrays& arrays,
                  uint32_t* above, uint32_t* below) {
  const PlaceSums each{above, below};
  int64_t pos = 0, neg = 0;
  if (skipNear) {
    countBucketedAs<true>(side, other, w, near, screen, false, vectorLoops, 1, arrays, pos, neg,
                          &each);
  } else {
    countBucketedAs<false>(side, other, w, near, screen, false, vectorLoops, 1, arrays, pos, neg,
                           &each);
  }
}

}  // namespace treeagree::engine
