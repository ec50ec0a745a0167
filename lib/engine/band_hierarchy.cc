#include "engine/band_hierarchy.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/bucket_pairs.h"
#include "engine/engine_kernels.h"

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

// The buckets: each cut at the run boundary nearest its middle place, so
// that equal values share a bucket and the levels number about log2 of
// the places; a bucket of one value, or of at most kLeaf places, is a
// leaf. Then each level's places in the order of the other series: the
// first from a sort, each next from the one before by a stable partition
// of every bucket cut (its places before the cut are those below the value
// at the cut).
void build(const SortedSide& side, const float* other, HierarchyArrays& arrays) {
  const auto n = static_cast<uint32_t>(side.pair.size());
  std::vector<Node>& nodes = arrays.nodes;
  nodes.clear();
  nodes.push_back({0, n, 0, 0});
  uint32_t levels = 1;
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
    uint32_t cut;
    if (a > x.begin && (b >= x.end || mid - a <= b - mid)) {
      cut = a;
    } else {
      cut = b;
    }
    nodes[k].child = static_cast<uint32_t>(nodes.size());
    nodes.push_back({x.begin, cut, 0, x.level + 1});
    nodes.push_back({cut, x.end, 0, x.level + 1});
    levels = std::max(levels, x.level + 2);
  }
  arrays.own.resize(levels);
  arrays.other.resize(levels);
  for (uint32_t l = 0; l < levels; ++l) {
    arrays.own[l].assign(n + kTail, 0.0f);
    arrays.other[l].assign(n + kTail, 0.0f);
  }
  {
    std::vector<uint64_t> keys(n);
    for (uint32_t p = 0; p < n; ++p) keys[p] = (uint64_t{orderKey(other[p])} << 32) | p;
    radixSort(keys);
    for (uint32_t k = 0; k < n; ++k) {
      const auto p = static_cast<uint32_t>(keys[k]);
      arrays.own[0][k] = side.value[p];
      arrays.other[0][k] = other[p];
    }
  }
  // The least change between two different other values: fl(y - x) for
  // x < y is at least fl(v' - v) for v the greatest value at most x and v'
  // the next one (fl(y - x) is monotone in y and in -x), so the least of
  // the changes between neighbouring values.
  arrays.leastGap = INFINITY;
  for (uint32_t k = 1; k < n; ++k) {
    const float* b = arrays.other[0].data();
    if (b[k] != b[k - 1]) {
      arrays.leastGap =
          std::min(arrays.leastGap, static_cast<double>(b[k]) - static_cast<double>(b[k - 1]));
    }
  }
  // Nodes are in level order; a leaf's places go down unchanged.
  for (const Node& x : nodes) {
    const float* o = arrays.own[x.level].data();
    const float* b = arrays.other[x.level].data();
    if (x.child == 0) {
      for (uint32_t l = x.level + 1; l < levels; ++l) {
        std::copy(o + x.begin, o + x.end, arrays.own[l].data() + x.begin);
        std::copy(b + x.begin, b + x.end, arrays.other[l].data() + x.begin);
      }
      continue;
    }
    const uint32_t cut = nodes[x.child].end;
    const float at = side.value[cut];
    float* o2 = arrays.own[x.level + 1].data();
    float* b2 = arrays.other[x.level + 1].data();
    uint32_t low = x.begin, high = cut;
    for (uint32_t k = x.begin; k < x.end; ++k) {
      const uint32_t to = o[k] < at ? low++ : high++;
      o2[to] = o[k];
      b2[to] = b[k];
    }
  }
}

class Counter {
 public:
  // A counter of each level's pairs, on that level's arrays (rows gather
  // there until a buffer fills).
  Counter(const SortedSide& side, const HierarchyArrays& arrays, const Kernels& loops, bool screen,
          bool allParts)
      : side_(side), arrays_(arrays) {
    levels_.reserve(arrays.own.size());
    for (std::size_t l = 0; l < arrays.own.size(); ++l) {
      levels_.emplace_back(loops, INFINITY, 0.0, screen, allParts);
      levels_.back().setArrays(arrays.own[l].data(), arrays.other[l].data());
    }
  }

  void within(const Node& x, uint32_t level) {
    if (single(x)) return;
    if (x.child == 0) {
      levels_[level].within(x.begin, x.end);
      return;
    }
    const Node& a = arrays_.nodes[x.child];
    const Node& b = arrays_.nodes[x.child + 1];
    within(a, level + 1);
    within(b, level + 1);
    across(a, b, level + 1);
  }

  // The pairs of pairs of a with the later b, both on `level`.
  void across(const Node& a, const Node& b, uint32_t level) {
    const Fate fate = fateOf(a, b, level);
    if (fate == Fate::kOut) return;
    if (fate == Fate::kCount) {
      levels_[level].across(a.begin, a.end, b.begin, b.end, lo(a, b), up(a, b));
      return;
    }
    const bool splitA = a.child != 0, splitB = b.child != 0;
    const Node* as[2] = {&a, nullptr};
    const Node* bs[2] = {&b, nullptr};
    if (splitA) {
      as[0] = &arrays_.nodes[a.child];
      as[1] = &arrays_.nodes[a.child + 1];
    }
    if (splitB) {
      bs[0] = &arrays_.nodes[b.child];
      bs[1] = &arrays_.nodes[b.child + 1];
    }
    for (const Node* x : as) {
      if (x == nullptr) continue;
      for (const Node* y : bs) {
        if (y != nullptr) across(*x, *y, level + 1);
      }
    }
  }

  // Whether a pair of buckets is counted as it stands, cut further, or
  // lies wholly out of the band. Its other changes lie in
  // [fl(min_b - max_a), fl(max_b - min_a)] (the extremes of each bucket's
  // other values, the first and last of its places on the level), and its
  // own changes in [lo, up]: with c2 the least other change whose product
  // with lo reaches kUpperEdge, every other change from c2 on puts the
  // product at kUpperEdge or beyond (the bucket bounds of docs/engine.md),
  // and with d2 the greatest whose product with lo is at most t, every
  // other change below -d2 puts it below -t. A pair whose other changes
  // all lie beyond is out of the band; one whose other changes all lie
  // below c1 and above -d1 (the same with up) is wholly in it, and counted
  // by its parts' sizes at once.
  enum class Fate { kCount, kCut, kOut };

 public:
  Fate fateOf(const Node& a, const Node& b, uint32_t level) const {
    const double l = lo(a, b), u = up(a, b);
    const float* other = arrays_.other[level].data();
    const double otherLow = static_cast<double>(other[b.begin]) - other[a.end - 1];
    const double otherHigh = static_cast<double>(other[b.end - 1]) - other[a.begin];
    const double tie = -agreement::kLowerThreshold;
    const double c2 = leastReaching(l, agreement::kUpperEdge), d2 = greatestWithin(l, tie);
    if (otherLow >= c2 || otherHigh < -d2) return Fate::kOut;
    // Every other change is 0 (a tie) or at least the least gap in
    // magnitude, so at least c2 or beyond d2.
    if (c2 <= arrays_.leastGap && d2 < arrays_.leastGap) return Fate::kOut;
    if (a.child == 0 && b.child == 0) return Fate::kCount;
    if (uint64_t{a.end - a.begin} * (b.end - b.begin) <= kSmallPairs) return Fate::kCount;
    const double c1 = leastReaching(u, agreement::kUpperEdge), d1 = greatestWithin(u, tie);
    if (otherHigh < c1 && otherLow > -d1) return Fate::kCount;
    // The candidates, as if the other changes spread evenly over their
    // range: those in the shells [c1, c2) and (-d2, -d1]. Cutting both
    // buckets halves them and doubles the pointers' steps.
    auto overlap = [&](double from, double to) {
      return std::max(0.0, std::min(to, otherHigh) - std::max(from, otherLow));
    };
    const double spread = otherHigh - otherLow;
    const double shell = spread > 0 ? (overlap(c1, c2) + overlap(-d2, -d1)) / spread : 1.0;
    const double places = static_cast<double>(a.end - a.begin) + (b.end - b.begin);
    const double candidates =
        static_cast<double>(a.end - a.begin) * (b.end - b.begin) * std::min(1.0, shell);
    return candidates <= kCandidatesPerStep * places ? Fate::kCount : Fate::kCut;
  }

  // The sums of every level, once all is counted.
  void finish(int64_t& pos, int64_t& neg) {
    for (BucketPairs<false>& l : levels_) {
      l.finish();
      pos += l.pos();
      neg += l.neg();
    }
  }

 public:
  bool single(const Node& x) const { return side_.value[x.begin] == side_.value[x.end - 1]; }
 private:
  double lo(const Node& a, const Node& b) const {
    return static_cast<double>(side_.value[b.begin]) - static_cast<double>(side_.value[a.end - 1]);
  }
  double up(const Node& a, const Node& b) const {
    return static_cast<double>(side_.value[b.end - 1]) - static_cast<double>(side_.value[a.begin]);
  }

  const SortedSide& side_;
  const HierarchyArrays& arrays_;
  std::vector<BucketPairs<false>> levels_;
};


}  // namespace

void countHierarchy(const SortedSide& side, const float* other, bool screen, bool allParts,
                    bool vectorLoops,
                    unsigned threads, HierarchyArrays& arrays, int64_t& bandPos, int64_t& bandNeg) {
  if (side.pair.size() < 2) return;
  build(side, other, arrays);
  const Kernels& loops = kernels(vectorLoops);
  if (threads <= 1) {
    Counter counter(side, arrays, loops, screen, allParts);
    counter.within(arrays.nodes[0], 0);
    counter.finish(bandPos, bandNeg);
    return;
  }
  // The work cut into tasks, the largest cut first, until there are many
  // more than threads; then each thread takes the next task, largest first.
  // The integer sums do not depend on which thread counted which.
  struct Task {
    const Node* a;
    const Node* b;  // null: the pairs of pairs within a
    uint32_t level;
    uint64_t weight;  // pairs of pairs
  };
  const std::vector<Node>& nodes = arrays.nodes;
  auto size = [](const Node& x) { return uint64_t{x.end - x.begin}; };
  Counter planner(side, arrays, loops, screen, allParts);
  std::vector<Task> tasks{{&nodes[0], nullptr, 0, size(nodes[0]) * size(nodes[0]) / 2}};
  const std::size_t wanted = std::size_t{16} * threads;
  while (tasks.size() < wanted) {
    std::size_t best = tasks.size();
    for (std::size_t k = 0; k < tasks.size(); ++k) {
      const Task& t = tasks[k];
      const bool cuts = t.b == nullptr
                            ? t.a->child != 0 && !planner.single(*t.a)
                            : planner.fateOf(*t.a, *t.b, t.level) == Counter::Fate::kCut;
      if (cuts && (best == tasks.size() || t.weight > tasks[best].weight)) best = k;
    }
    if (best == tasks.size()) break;
    const Task t = tasks[best];
    tasks.erase(tasks.begin() + static_cast<long>(best));
    const uint32_t next = t.level + 1;
    if (t.b == nullptr) {
      const Node& a = nodes[t.a->child];
      const Node& b = nodes[t.a->child + 1];
      tasks.push_back({&a, nullptr, next, size(a) * size(a) / 2});
      tasks.push_back({&b, nullptr, next, size(b) * size(b) / 2});
      tasks.push_back({&a, &b, next, size(a) * size(b)});
      continue;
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
        if (x != nullptr && y != nullptr) tasks.push_back({x, y, next, size(*x) * size(*y)});
      }
    }
  }
  std::sort(tasks.begin(), tasks.end(),
            [](const Task& x, const Task& y) { return x.weight > y.weight; });
  threads = static_cast<unsigned>(std::min<std::size_t>(threads, tasks.size()));
  std::atomic<std::size_t> next{0};
  std::vector<int64_t> pos(threads, 0), neg(threads, 0);
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < threads; ++w) {
    workers.emplace_back([&, w] {
      Counter counter(side, arrays, loops, screen, allParts);
      for (std::size_t k; (k = next.fetch_add(1)) < tasks.size();) {
        const Task& t = tasks[k];
        if (t.b == nullptr) {
          counter.within(*t.a, t.level);
        } else {
          counter.across(*t.a, *t.b, t.level);
        }
      }
      counter.finish(pos[w], neg[w]);
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (unsigned w = 0; w < threads; ++w) {
    bandPos += pos[w];
    bandNeg += neg[w];
  }
}

}  // namespace treeagree::engine
