#include "engine/band_hierarchy.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <cmath>
#include <vector>

#include "engine/bucket_pairs.h"
#include "engine/engine_kernels.h"
#include "engine/parts.h"

namespace treeagree::engine {
namespace {

using Node = HierarchyArrays::Node;

// Buckets of at most this many places are not cut further; their pairs of
// pairs are all tested.
constexpr uint32_t kLeaf = 48;
// A pair of buckets is counted as it stands once its candidates (its pairs
// of pairs that its bounds leave open) are estimated at most this many
// times its places: testing a candidate costs a fraction of a pointer's
// step.
constexpr double kCandidatesPerStep = 64;
// Or when it holds at most this many pairs of pairs.
constexpr uint64_t kSmallPairs = 2048;
// On several threads the count is cut into this many tasks a thread: the
// last task to end bounds the count's time. At 1,000 languages on 15
// threads, 16 a thread left tasks of 51 ms for the random tree at 0.1 of
// its scale and of 26 ms for the caterpillar at 0.01 (thread CPU time);
// 32 a thread, 17 and 8-11 ms, at the same total (each task gathers its
// places, so many more cost more).
constexpr std::size_t kTasksPerThread = 32;
// A pair of buckets that the count takes as it stands is cut for memory
// only beyond this many times taskPlaces (kTaskPlaces: 1,048,576 places,
// 24 bytes each while it is gathered and counted): below, its parts' sorts
// would cost more time than its buffers cost memory (an ultrametric tree
// at 1,000 languages cut so to 16,384 places took half as long again for
// 30 % less memory a thread).
constexpr uint64_t kCountedTasks = 64;

// The buckets: each cut at the run boundary nearest its middle place, so
// that equal values share a bucket and the levels number about log2 of
// the places; a bucket of one value, or of at most kLeaf places, is a
// leaf. Each bucket knows the least and greatest other value of its
// places. Then, with `whole`, all places in the order of the other series
// (and with `places` each position's place too), for a count of the whole
// series as one task. On `threads` threads, each pass over the places cut
// into blocks (the same arrays on any number).
void build(const SortedSide& side, const float* other, bool whole, bool places,
           unsigned threads, HierarchyArrays& arrays) {
  const auto n = static_cast<uint32_t>(side.places());
  constexpr uint32_t kBlockPlaces = 1 << 15;
  const auto blocks = std::max(1u, std::min(threads, n / kBlockPlaces));
  auto inBlocks = [&](const auto& pass) {
    runParts(blocks, [&](unsigned b) {
      pass(static_cast<uint32_t>(uint64_t{n} * b / blocks),
           static_cast<uint32_t>(uint64_t{n} * (b + 1) / blocks));
    });
  };
  std::vector<Node>& nodes = arrays.nodes;
  nodes.clear();
  nodes.push_back({0, n, 0, 0, 0, 0});
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    const Node x = nodes[k];
    if (x.end - x.begin <= kLeaf || side.value[x.begin] == side.value[x.end - 1]) continue;
    const uint32_t mid = x.begin + (x.end - x.begin) / 2;
    // The run holding mid is [a, b); a cut at a or b, whichever lies inside
    // and nearer.
    const auto r = static_cast<std::size_t>(
        std::upper_bound(side.runStart.begin(), side.runStart.end(), mid) - side.runStart.begin() -
        1);
    const uint32_t a = side.runStart[r], b = side.runStart[r + 1];
    const uint32_t cut = a > x.begin && (b >= x.end || mid - a <= b - mid) ? a : b;
    nodes[k].child = static_cast<uint32_t>(nodes.size());
    nodes.push_back({x.begin, cut, 0, x.level + 1, 0, 0});
    nodes.push_back({cut, x.end, 0, x.level + 1, 0, 0});
  }
  // The leaves' other values' extremes, then, children coming after their
  // parents, the others' from the last node back.
  const auto nodeCount = static_cast<uint32_t>(nodes.size());
  const unsigned nodeParts = std::max(1u, std::min(blocks, nodeCount / 64));
  runParts(nodeParts, [&](unsigned b) {
    for (uint64_t k = uint64_t{nodeCount} * b / nodeParts;
         k < uint64_t{nodeCount} * (b + 1) / nodeParts; ++k) {
      Node& x = nodes[k];
      if (x.child != 0) continue;
      const auto [low, high] = std::minmax_element(other + x.begin, other + x.end);
      x.otherLow = *low;
      x.otherHigh = *high;
    }
  });
  for (std::size_t k = nodes.size(); k-- > 0;) {
    Node& x = nodes[k];
    if (x.child != 0) {
      x.otherLow = std::min(nodes[x.child].otherLow, nodes[x.child + 1].otherLow);
      x.otherHigh = std::max(nodes[x.child].otherHigh, nodes[x.child + 1].otherHigh);
    }
  }
  arrays.own.clear();
  arrays.other.clear();
  arrays.place.clear();
  if (!whole) return;
  std::vector<uint64_t> keys(n);
  inBlocks([&](uint32_t begin, uint32_t end) {
    for (uint32_t p = begin; p < end; ++p) keys[p] = (uint64_t{orderKey(other[p])} << 32) | p;
  });
  radixSort(keys, blocks);
  arrays.own.resize(n);
  arrays.other.resize(n);
  arrays.place.resize(places ? n : 0);
  // The least change between two different other values: fl(y - x) for
  // x < y is at least fl(v' - v) for v the greatest value at most x and v'
  // the next one (fl(y - x) is monotone in y and in -x), so the least of
  // the changes between neighbouring values (the least of each block's,
  // a minimum of exact differences in any grouping).
  std::vector<double> leastGap(blocks, INFINITY);
  runParts(blocks, [&](unsigned b) {
    const auto begin = static_cast<uint32_t>(uint64_t{n} * b / blocks);
    const auto end = static_cast<uint32_t>(uint64_t{n} * (b + 1) / blocks);
    float* own = arrays.own.data();
    float* otherOrder = arrays.other.data();
    for (uint32_t k = begin; k < end; ++k) {
      const auto p = static_cast<uint32_t>(keys[k]);
      own[k] = side.value[p];
      otherOrder[k] = other[p];
      if (places) arrays.place[k] = p;
    }
    double least = INFINITY;
    for (uint32_t k = std::max(begin, 1u); k < end; ++k) {
      const float low = other[static_cast<uint32_t>(keys[k - 1])];
      const float high = otherOrder[k];
      if (high != low) {
        least = std::min(least, static_cast<double>(high) - static_cast<double>(low));
      }
    }
    leastGap[b] = least;
  });
  arrays.leastGap = *std::min_element(leastGap.begin(), leastGap.end());
}

// The count of buckets and their pairs, depth first. At each depth of the
// recursion a buffer holds the places of the bucket or of the pair of
// buckets in hand, each bucket's in the order of the other series: a
// bucket's halves are a stable partition of its places (those before its
// cut are the ones below the value at the cut), so that the buffers hold
// about twice the places in all, whatever the depth.
class Counter {
 public:
  Counter(const SortedSide& side, const float* other, const HierarchyArrays& arrays,
          const Kernels& loops, bool screen, bool allParts, const PlaceSums* each = nullptr)
      : side_(side),
        other_(other),
        arrays_(arrays),
        loops_(loops),
        screen_(screen),
        allParts_(allParts),
        each_(each) {}

  // The pairs of pairs within bucket x, or of x with the later bucket y,
  // each bucket's places in the order of the other series: the whole
  // series as build() laid it out, or a bucket's places sorted by their
  // other values (reading the bucket's places only). Either is the order
  // of (other value, place), a stable sort of the places by the other
  // values, so a task counts the same on its own as within the whole.
  void task(const Node& x, const Node* y) {
    const std::size_t size = (x.end - x.begin) + (y == nullptr ? 0 : y->end - y->begin);
    Depth& d = prepare(0, size);
    const auto gather = [&](const Node& z, uint32_t to) {
      if (z.end - z.begin == arrays_.own.size()) {
        std::copy(arrays_.own.begin(), arrays_.own.end(), d.own.begin() + to);
        std::copy(arrays_.other.begin(), arrays_.other.end(), d.other.begin() + to);
        if (each_ != nullptr) std::copy(arrays_.place.begin(), arrays_.place.end(), d.place.begin() + to);
        return;
      }
      keys_.clear();
      for (uint32_t p = z.begin; p < z.end; ++p) {
        keys_.push_back((uint64_t{orderKey(other_[p])} << 32) | p);
      }
      radixSort(keys_);
      for (uint64_t key : keys_) {
        const auto p = static_cast<uint32_t>(key);
        d.own[to] = side_.value[p];
        if (each_ != nullptr) d.place[to] = p;
        d.other[to++] = other_[p];
      }
      // Not held through the count below (8 bytes a place).
      std::vector<uint64_t>().swap(keys_);
    };
    gather(x, 0);
    if (y != nullptr) gather(*y, x.end - x.begin);
    if (y == nullptr) {
      within(x, 0, 0);
    } else {
      across(x, 0, *y, x.end - x.begin, 0);
    }
  }

  // The pairs of pairs within bucket x, its places at `from` on the buffer
  // of `depth`.
  void within(const Node& x, uint32_t depth, uint32_t from) {
    if (single(x)) return;
    if (x.child == 0) {
      depths_[depth].pairs.within(from, from + (x.end - x.begin));
      return;
    }
    const Node& a = arrays_.nodes[x.child];
    const Node& b = arrays_.nodes[x.child + 1];
    split(x, depth, from, depth + 1, 0);
    within(a, depth + 1, 0);
    within(b, depth + 1, a.end - a.begin);
    across(a, 0, b, a.end - a.begin, depth + 1);
  }

  // The pairs of pairs of bucket a with the later bucket b, their places
  // at aFrom and bFrom on the buffer of `depth`.
  void across(const Node& a, uint32_t aFrom, const Node& b, uint32_t bFrom, uint32_t depth) {
    const Fate fate = fateOf(a, b, depths_[depth].other.data() + aFrom,
                             depths_[depth].other.data() + bFrom);
    if (fate == Fate::kOut) return;
    if (fate == Fate::kCount) {
      depths_[depth].pairs.across(aFrom, aFrom + (a.end - a.begin), bFrom,
                                  bFrom + (b.end - b.begin), lo(a, b), up(a, b));
      return;
    }
    // Both cut (a leaf stays whole), their halves laid out once on the
    // next depth's buffer (a's, then b's), and each pair of the halves
    // counted from there.
    const Node* as[2] = {&a, nullptr};
    const Node* bs[2] = {&b, nullptr};
    if (a.child != 0) {
      as[0] = &arrays_.nodes[a.child];
      as[1] = &arrays_.nodes[a.child + 1];
    }
    if (b.child != 0) {
      bs[0] = &arrays_.nodes[b.child];
      bs[1] = &arrays_.nodes[b.child + 1];
    }
    bool wanted[2][2] = {};
    bool any = false;
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        wanted[i][j] = as[i] != nullptr && bs[j] != nullptr &&
                       fateOf(*as[i], *bs[j]) != Fate::kOut;
        any = any || wanted[i][j];
      }
    }
    if (!any) return;
    const uint32_t aSize = a.end - a.begin;
    prepare(depth + 1, aSize + (b.end - b.begin));
    place(a, depth, aFrom, depth + 1, 0);
    place(b, depth, bFrom, depth + 1, aSize);
    const uint32_t aAt[2] = {0, as[0]->end - as[0]->begin};
    const uint32_t bAt[2] = {aSize, aSize + (bs[0]->end - bs[0]->begin)};
    for (int i = 0; i < 2; ++i) {
      for (int j = 0; j < 2; ++j) {
        if (wanted[i][j]) across(*as[i], aAt[i], *bs[j], bAt[j], depth + 1);
      }
    }
  }

  // Whether a pair of buckets is counted as it stands, cut further, or
  // lies wholly out of the band. Its own changes lie in [lo, up] and its
  // other changes in [fl(minOther_b - maxOther_a), fl(maxOther_b -
  // minOther_a)]. With c2 the least other change whose product with lo
  // reaches kUpperEdge, every other change from c2 on puts the product at
  // kUpperEdge or beyond (the bucket bounds of docs/engine.md), and with d2
  // the greatest whose product with lo is at most t, every other change
  // below -d2 puts it below -t. A pair whose other changes all lie beyond
  // is out of the band; one whose other changes all lie below c1 and above
  // -d1 (the same with up) is wholly in it, and counted by its parts'
  // sizes at once.
  enum class Fate { kCount, kCut, kOut };
  // With aOther and bOther (the other values of a's and b's places, each
  // ascending), the candidates are estimated from a sample of a's places
  // (the number of b's places in the shells found by search for each);
  // without, as if the other changes spread evenly over their range.
  Fate fateOf(const Node& a, const Node& b, const float* aOther = nullptr,
              const float* bOther = nullptr) const {
    const double l = lo(a, b), u = up(a, b);
    const double otherLow = static_cast<double>(b.otherLow) - a.otherHigh;
    const double otherHigh = static_cast<double>(b.otherHigh) - a.otherLow;
    const double tie = -agreement::kLowerThreshold;
    const double c2 = leastReaching(l, agreement::kUpperEdge), d2 = greatestWithin(l, tie);
    if (otherLow >= c2 || otherHigh < -d2) return Fate::kOut;
    // Every other change is 0 (a tie) or at least the least gap in
    // magnitude, so at least c2 or beyond d2.
    if (c2 <= arrays_.leastGap && d2 < arrays_.leastGap) return Fate::kOut;
    if (a.child == 0 && b.child == 0) return Fate::kCount;
    const uint32_t aSize = a.end - a.begin, bSize = b.end - b.begin;
    if (uint64_t{aSize} * bSize <= kSmallPairs) return Fate::kCount;
    const double c1 = leastReaching(u, agreement::kUpperEdge), d1 = greatestWithin(u, tie);
    if (otherHigh < c1 && otherLow > -d1) return Fate::kCount;
    const double places = static_cast<double>(aSize) + bSize;
    const double pairs = static_cast<double>(aSize) * bSize;
    double candidates;
    if (aOther != nullptr) {
      candidates = sampledCandidates(aOther, aSize, bOther, bSize, c1, c2, d1, d2);
    } else {
      // Cutting both buckets halves the candidates and doubles the
      // pointers' steps.
      auto overlap = [&](double from, double to) {
        return std::max(0.0, std::min(to, otherHigh) - std::max(from, otherLow));
      };
      const double spread = otherHigh - otherLow;
      const double shell = spread > 0 ? (overlap(c1, c2) + overlap(-d2, -d1)) / spread : 1.0;
      candidates = pairs * std::min(1.0, shell);
    }
    return candidates <= kCandidatesPerStep * places ? Fate::kCount : Fate::kCut;
  }

  // The places of b in the shells [c1, c2) and (-d2, -d1] of other changes
  // against a few of a's places spread evenly over its order, scaled to
  // all of a's: each shell is a contiguous part of b's places, since
  // fl(y - x) is monotone in y, found by two searches. (Only the time
  // depends on the estimate: a pair counted or cut counts the same.)
  static double sampledCandidates(const float* aOther, uint32_t aSize, const float* bOther,
                                  uint32_t bSize, double c1, double c2, double d1, double d2) {
    constexpr uint32_t kSamples = 16;
    const uint32_t samples = std::min(aSize, kSamples);
    const float* bEnd = bOther + bSize;
    uint64_t found = 0;
    for (uint32_t k = 0; k < samples; ++k) {
      const double x = aOther[(uint64_t{2 * k + 1} * aSize) / (2 * samples)];
      auto firstWith = [&](auto before) {
        return std::partition_point(bOther, bEnd, [&](float y) { return before(double{y}); });
      };
      const float* negFrom = firstWith([&](double y) { return x - y > d2; });
      const float* negTo = firstWith([&](double y) { return x - y > d1; });
      const float* posFrom = firstWith([&](double y) { return y - x < c1; });
      const float* posTo = firstWith([&](double y) { return y - x < c2; });
      found += static_cast<uint64_t>(std::max<std::ptrdiff_t>(0, negTo - negFrom)) +
               static_cast<uint64_t>(std::max<std::ptrdiff_t>(0, posTo - posFrom));
    }
    return static_cast<double>(found) * aSize / samples;
  }

  bool single(const Node& x) const { return side_.value[x.begin] == side_.value[x.end - 1]; }

  // The sums of every depth, once all is counted.
  void finish(int64_t& pos, int64_t& neg) {
    for (Depth& d : depths_) {
      d.pairs.finish();
      pos += d.pairs.pos();
      neg += d.pairs.neg();
    }
  }

 private:
  struct Depth {
    Depth(const Kernels& loops, bool screen, bool allParts, const PlaceSums* each)
        : pairs(loops, INFINITY, 0.0, screen, allParts, each) {}
    std::vector<float> own, other;
    std::vector<uint32_t> place;  // each position's place, where pairs of pairs are told to them
    BucketPairs<false> pairs;
  };

  // The buffer of `depth`, for `size` places (and kTail readable after
  // them), its rows gathered on the places it held counted first.
  Depth& prepare(uint32_t depth, std::size_t size) {
    while (depths_.size() <= depth) depths_.emplace_back(loops_, screen_, allParts_, each_);
    Depth& d = depths_[depth];
    d.pairs.finish();
    if (d.own.size() < size + kTail) {
      d.own.assign(size + kTail, 0.0f);
      d.other.assign(size + kTail, 0.0f);
      if (each_ != nullptr) d.place.assign(size + kTail, 0);
    }
    d.pairs.setArrays(d.own.data(), d.other.data(), each_ != nullptr ? d.place.data() : nullptr);
    return d;
  }

  // Bucket x's places, from `from` on the buffer of `depth` to the buffer
  // of `to` at `at`: its two halves one after the other (a stable
  // partition: the places before its cut are those below the value at the
  // cut), or a leaf as it stands. The buffer of `to` must hold them.
  void place(const Node& x, uint32_t depth, uint32_t from, uint32_t to, uint32_t at) {
    Depth& out = depths_[to];
    const Depth& in = depths_[depth];
    const uint32_t size = x.end - x.begin;
    if (x.child == 0) {
      std::copy_n(in.own.begin() + from, size, out.own.begin() + at);
      std::copy_n(in.other.begin() + from, size, out.other.begin() + at);
      if (each_ != nullptr) std::copy_n(in.place.begin() + from, size, out.place.begin() + at);
      return;
    }
    const Node& first = arrays_.nodes[x.child];
    const float cut = side_.value[first.end];
    uint32_t low = at, high = at + (first.end - first.begin);
    for (uint32_t k = from; k < from + size; ++k) {
      const float own = in.own[k];
      const bool later = own >= cut;
      const uint32_t slot = later ? high : low;
      out.own[slot] = own;
      out.other[slot] = in.other[k];
      high += later;
      low += !later;
    }
    if (each_ != nullptr) {
      // The same partition of the places.
      low = at;
      high = at + (first.end - first.begin);
      for (uint32_t k = from; k < from + size; ++k) {
        const bool later = in.own[k] >= cut;
        out.place[later ? high : low] = in.place[k];
        high += later;
        low += !later;
      }
    }
  }

  // Bucket x's halves to the buffer of `to` at `at`, made ready for them.
  void split(const Node& x, uint32_t depth, uint32_t from, uint32_t to, uint32_t at) {
    prepare(to, at + (x.end - x.begin));
    place(x, depth, from, to, at);
  }

  double lo(const Node& a, const Node& b) const {
    return static_cast<double>(side_.value[b.begin]) - static_cast<double>(side_.value[a.end - 1]);
  }
  double up(const Node& a, const Node& b) const {
    return static_cast<double>(side_.value[b.end - 1]) - static_cast<double>(side_.value[a.begin]);
  }

  const SortedSide& side_;
  const float* other_;
  const HierarchyArrays& arrays_;
  const Kernels& loops_;
  bool screen_, allParts_;
  const PlaceSums* each_;
  std::deque<Depth> depths_;  // stable addresses as depths are added
  std::vector<uint64_t> keys_;
};

}  // namespace

void countHierarchy(const SortedSide& side, const float* other, const SortedSide& otherSide,
                    bool screen, bool allParts, bool vectorLoops, unsigned threads,
                    uint64_t taskPlaces, HierarchyArrays& arrays, int64_t& bandPos,
                    int64_t& bandNeg, const std::function<void(double)>& progress) {
  if (side.places() < 2) return;
  build(side, other, false, false, threads, arrays);
  // The other values are the other side's, in another order.
  arrays.leastGap = leastGap(otherSide);
  const Kernels& loops = kernels(vectorLoops);
  const std::vector<Node>& nodes = arrays.nodes;
  // The work cut into tasks, the largest cut first, until there are many
  // times more than threads (or, on one thread, enough to tell progress),
  // and then until no task that can be cut holds more than maxPlaces
  // places; then each thread takes the next task, largest first. The
  // integer sums do not depend on which thread counted which. A thread's
  // buffers hold about five times its largest task's places, 8 bytes each
  // (the first three depths the task's places, and half as many at each
  // two after), and while a task gathers its sort's keys 16 bytes a place:
  // a count of the whole series as one task held some 40 bytes a place a
  // thread beside a copy of the series in the other order.
  const uint64_t maxPlaces =
      std::max<uint64_t>(taskPlaces, side.places() / (uint64_t{16} * std::max(1u, threads)));
  struct Task {
    const Node* a;
    const Node* b;  // null: the pairs of pairs within a
    uint64_t weight;  // pairs of pairs
    bool cuts;        // whether it may be cut into smaller tasks
  };
  auto size = [](const Node& x) { return uint64_t{x.end - x.begin}; };
  auto places = [&](const Task& t) { return size(*t.a) + (t.b == nullptr ? 0 : size(*t.b)); };
  Counter planner(side, other, arrays, loops, screen, allParts);
  auto within = [&](const Node& a) {
    return Task{&a, nullptr, size(a) * size(a) / 2, a.child != 0 && !planner.single(a)};
  };
  // A pair of buckets is cut where the count would cut it, and where it is
  // counted as it stands but holds more places than a thread's buffers
  // should (its parts count the same pairs of pairs, each once), where its
  // parts are smaller: both buckets can be cut, or the one that can is the
  // larger (a leaf's places are gathered whole by every part).
  auto across = [&](const Node& a, const Node& b, Counter::Fate fate) {
    const bool halves = (a.child != 0 && b.child != 0) ||
                        (a.child != 0 && size(a) > size(b)) || (b.child != 0 && size(b) > size(a));
    const bool large = size(a) + size(b) > std::max(maxPlaces, kCountedTasks * taskPlaces) && halves;
    return Task{&a, &b, size(a) * size(b),
                fate == Counter::Fate::kCut || (fate == Counter::Fate::kCount && large)};
  };
  // The tasks that may be cut, the largest on top (while `heap`), and
  // those that may not.
  const auto lighter = [](const Task& x, const Task& y) { return x.weight < y.weight; };
  std::vector<Task> cuttable, tasks;
  bool heap = true;
  const auto add = [&](const Task& t) {
    // A bucket of one value holds no pair of pairs of the band (no change
    // of its own): nothing to gather.
    if (t.b == nullptr && planner.single(*t.a)) return;
    if (t.cuts) {
      cuttable.push_back(t);
      if (heap) std::push_heap(cuttable.begin(), cuttable.end(), lighter);
    } else {
      tasks.push_back(t);
    }
  };
  const auto cut = [&](const Task& t) {
    if (t.b == nullptr) {
      const Node& a = nodes[t.a->child];
      const Node& b = nodes[t.a->child + 1];
      add(within(a));
      add(within(b));
      add(across(a, b, planner.fateOf(a, b)));
      return;
    }
    const Node* as[2] = {t.a, nullptr};
    const Node* bs[2] = {t.b, nullptr};
    if (t.a->child != 0) {
      as[0] = &nodes[t.a->child];
      as[1] = &nodes[t.a->child + 1];
    }
    if (t.b->child != 0) {
      bs[0] = &nodes[t.b->child];
      bs[1] = &nodes[t.b->child + 1];
    }
    for (const Node* x : as) {
      for (const Node* y : bs) {
        if (x == nullptr || y == nullptr) continue;
        const Counter::Fate fate = planner.fateOf(*x, *y);
        if (fate != Counter::Fate::kOut) add(across(*x, *y, fate));
      }
    }
  };
  add(within(nodes[0]));
  // (Each task sorts its own places, a pass over its buckets' places;
  // tasks of equal numbers of pairs of pairs may take very different
  // times, so there are many a thread.)
  const std::size_t wanted =
      threads > 1 ? std::size_t{kTasksPerThread} * threads : progress ? 64 : 1;
  while (!cuttable.empty() && cuttable.size() + tasks.size() < wanted) {
    std::pop_heap(cuttable.begin(), cuttable.end(), lighter);
    const Task t = cuttable.back();
    cuttable.pop_back();
    cut(t);
  }
  // Then the tasks too large for a thread's buffers, in any order.
  heap = false;
  for (std::size_t k = 0; k < cuttable.size();) {
    if (places(cuttable[k]) > maxPlaces) {
      const Task t = cuttable[k];
      cuttable[k] = cuttable.back();
      cuttable.pop_back();
      cut(t);
    } else {
      ++k;
    }
  }
  tasks.insert(tasks.end(), cuttable.begin(), cuttable.end());
  std::sort(tasks.begin(), tasks.end(),
            [](const Task& x, const Task& y) { return x.weight > y.weight; });
  if (tasks.empty()) return;
  threads = static_cast<unsigned>(std::clamp<std::size_t>(threads, 1, tasks.size()));
  uint64_t total = 0, done = 0;
  for (const Task& t : tasks) total += t.weight;
  std::mutex told;
  std::atomic<std::size_t> next{0};
  std::vector<int64_t> pos(threads, 0), neg(threads, 0);
  runParts(threads, [&](unsigned w) {
    Counter counter(side, other, arrays, loops, screen, allParts);
    for (std::size_t k; (k = next.fetch_add(1)) < tasks.size();) {
      counter.task(*tasks[k].a, tasks[k].b);
      if (progress) {
        std::lock_guard lock(told);
        done += tasks[k].weight;
        progress(total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0);
      }
    }
    counter.finish(pos[w], neg[w]);
  });
  for (unsigned w = 0; w < threads; ++w) {
    bandPos += pos[w];
    bandNeg += neg[w];
  }
}

void tellHierarchy(const SortedSide& side, const float* other, bool screen, bool vectorLoops,
                   HierarchyArrays& arrays, uint32_t* above, uint32_t* below) {
  if (side.places() < 2) return;
  build(side, other, false, true, 1, arrays);
  const PlaceSums each{above, below};
  Counter counter(side, other, arrays, kernels(vectorLoops), screen, false, &each);
  counter.task(arrays.nodes[0], nullptr);
  int64_t pos = 0, neg = 0;
  counter.finish(pos, neg);
}

}  // namespace treeagree::engine
