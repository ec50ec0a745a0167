#include "correlogram.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>

#include "engine/engine.h"

namespace treeagree::stats {
namespace {

using engine::pairCount;
using engine::pairIndex;

// A pair in no tested class.
constexpr uint32_t kNoLane = std::numeric_limits<uint32_t>::max();

int64_t tiedPairs(uint64_t run) { return static_cast<int64_t>(pairCount(run)); }

// Compensated sums side by side, a lane each: lane c is exactly the
// CompensatedSum (methods.h) of its own terms in their order, the same
// additions in the same order, so that every class's sum over the pairs
// comes from one pass over them (and the lanes, independent, vectorise).
class Lanes {
 public:
  void reset(std::size_t lanes) {
    sum_.assign(lanes, 0.0);
    error_.assign(lanes, 0.0);
  }
  // Adds factor[c] * by to each lane c.
  void addProducts(const double* factor, double by) {
    double* s = sum_.data();
    double* e = error_.data();
    for (std::size_t c = 0, n = sum_.size(); c < n; ++c) add(s[c], e[c], factor[c] * by);
  }
  // Adds factor[c] * factor[c] to each lane c.
  void addSquares(const double* factor) {
    double* s = sum_.data();
    double* e = error_.data();
    for (std::size_t c = 0, n = sum_.size(); c < n; ++c) add(s[c], e[c], factor[c] * factor[c]);
  }
  double value(std::size_t c) const { return sum_[c] + error_[c]; }

 private:
  // CompensatedSum::add: the error of the addition, the larger addend's
  // rounding taken off first.
  static void add(double& sum, double& error, double x) {
    const double t = sum + x;
    const bool sumLarger = std::fabs(sum) >= std::fabs(x);
    const double large = sumLarger ? sum : x;
    const double small = sumLarger ? x : sum;
    error += (large - t) + small;
    sum = t;
  }
  std::vector<double> sum_, error_;
};

// Each class's indicator as a series of two values, the members' (`in`)
// and the others' (`out`), for one lane a class; `factor` is `out` with
// the lane of the place being added set to its `in`.
struct TwoValued {
  std::vector<double> in, out, factor;
  void start() { factor = out; }
  // Adds the place of lane `lane` times `by` to every lane.
  void addProduct(Lanes& lanes, uint32_t lane, double by) {
    if (lane == kNoLane) {
      lanes.addProducts(factor.data(), by);
      return;
    }
    factor[lane] = in[lane];
    lanes.addProducts(factor.data(), by);
    factor[lane] = out[lane];
  }
  void addSquare(Lanes& lanes, uint32_t lane) {
    if (lane == kNoLane) {
      lanes.addSquares(factor.data());
      return;
    }
    factor[lane] = in[lane];
    lanes.addSquares(factor.data());
    factor[lane] = out[lane];
  }
};

// centeredValues (methods.h) of every lane's series over the places whose
// lanes `places` lists in order: `in` and `out` less the lane's mean, and
// the square root of its sum of squares in `norm`.
void centre(std::span<const uint32_t> places, TwoValued& v, Lanes& lanes,
            std::vector<double>& norm) {
  const std::size_t count = v.in.size();
  lanes.reset(count);
  v.start();
  for (uint32_t lane : places) v.addProduct(lanes, lane, 1.0);
  for (std::size_t c = 0; c < count; ++c) {
    const double mean =
        places.empty() ? 0.0 : lanes.value(c) / static_cast<double>(places.size());
    v.in[c] -= mean;
    v.out[c] -= mean;
  }
  lanes.reset(count);
  v.start();
  for (uint32_t lane : places) v.addSquare(lanes, lane);
  norm.resize(count);
  for (std::size_t c = 0; c < count; ++c) norm[c] = std::sqrt(lanes.value(c));
}

// Every lane's sum of its centred series times `by`, place by place.
void crossSums(std::span<const uint32_t> places, std::span<const double> by, TwoValued& v,
               Lanes& lanes, std::vector<double>& into) {
  lanes.reset(v.in.size());
  v.start();
  for (std::size_t p = 0; p < places.size(); ++p) v.addProduct(lanes, places[p], by[p]);
  into.resize(v.in.size());
  for (std::size_t c = 0; c < into.size(); ++c) into[c] = lanes.value(c);
}

// averageRanks (methods.h) of an indicator of `members` ones among
// `places` values: the zeros first, then the ones.
void indicatorRanks(uint64_t members, uint64_t places, double& in, double& out) {
  const uint64_t zeros = places - members;
  out = (1.0 + static_cast<double>(zeros)) / 2.0;
  in = (static_cast<double>(zeros + 1) + static_cast<double>(places)) / 2.0;
}

// tau-b of an indicator against the first series: the indicator orders
// every member above every other pair, so C - D sums, over the members,
// the pairs below the member's rank less those above it; those among the
// members themselves cancel out. `score[r]` is a member's share at rank r:
// 2 (pairs below r) + (pairs at r) - (all pairs).
void rankScores(std::span<const uint64_t> atRank, uint64_t places, std::vector<int64_t>& score,
                int64_t& ties) {
  score.resize(atRank.size());
  ties = 0;
  int64_t below = 0;
  for (std::size_t r = 0; r < atRank.size(); ++r) {
    const auto here = static_cast<int64_t>(atRank[r]);
    score[r] = 2 * below + here - static_cast<int64_t>(places);
    ties += tiedPairs(atRank[r]);
    below += here;
  }
}

// What one evaluation uses, kept from permutation to permutation by each
// thread.
struct ClassScratch {
  Lanes pearsonLanes, spearmanLanes;
  TwoValued pearson, spearman;
  std::vector<double> pearsonNorm, spearmanNorm;
  std::vector<int64_t> difference, score;
  std::vector<uint64_t> atRank, members;
  // With gaps: per pair whether it is complete and its place among the
  // complete pairs, the matrix's languages to the tree's, and per complete
  // place its lane, first value, rank, centred values.
  std::vector<uint8_t> complete;
  std::vector<uint32_t> place, inverse, laneAt, rankAt, run;
  std::vector<double> first, firstCentred, firstRank, firstRankCentred;
};

// Every tested class's indicator against the first series, prepared once
// for all the classes: the first series' centred values, centred ranks and
// dense ranks, and each pair's lane (its tested class). Memory is a few
// words a pair whatever the number of classes; each evaluation is one pass
// over the pairs for all classes, the values those of a MethodSide (or,
// with gaps, a CompleteSide) of each class's indicator, bit for bit.
class ClassSeries {
 public:
  ClassSeries(uint32_t languages, std::vector<uint32_t> laneOf, std::vector<uint64_t> members,
              std::span<const double> first, std::span<const uint8_t> secondMissing,
              std::span<const uint8_t> firstMissing, const std::vector<Method>& methods)
      : languages_(languages),
        laneOf_(std::move(laneOf)),
        members_(std::move(members)),
        first_(first),
        secondMissing_(secondMissing),
        firstMissing_(firstMissing),
        gaps_(!secondMissing.empty() || !firstMissing.empty()),
        methods_(methods) {
    for (Method m : methods_) {
      pearson_ = pearson_ || m == Method::kPearson;
      spearman_ = spearman_ || m == Method::kSpearman;
      tauB_ = tauB_ || m == Method::kTauB;
    }
    if (gaps_) {
      prepareGaps();
    } else {
      prepare();
    }
  }

  std::size_t lanes() const { return members_.size(); }

  // Every lane's value of every method (lane by lane) with the first
  // series' language i moved to order[i] (the identity when empty).
  void evaluate(ClassScratch& s, std::span<const uint32_t> order, std::vector<double>& out) const {
    if (gaps_) {
      evaluateGaps(s, order, out);
    } else {
      evaluateWhole(s, order, out);
    }
  }

 private:
  bool firstGap(uint64_t k) const { return !firstMissing_.empty() && firstMissing_[k]; }
  bool secondGap(uint64_t k) const { return !secondMissing_.empty() && secondMissing_[k]; }

  // The first series' present values by dense rank (from 0), equal values
  // sharing one; with `keepOrder`, their ascending order and languages.
  void rankFirst(bool keepOrder) {
    std::vector<uint32_t> order;
    for (std::size_t k = 0; k < first_.size(); ++k) {
      if (!firstGap(k)) order.push_back(static_cast<uint32_t>(k));
    }
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return first_[a] < first_[b] || (first_[a] == first_[b] && a < b);
    });
    if (tauB_) {
      rank_.assign(first_.size(), 0);
      for (std::size_t p = 0; p < order.size(); ++p) {
        if (p > 0 && first_[order[p]] != first_[order[p - 1]]) ++ranks_;
        rank_[order[p]] = ranks_;
      }
      if (!order.empty()) ++ranks_;
    }
    if (!keepOrder) return;
    std::vector<uint32_t> firstOf(first_.size()), secondOf(first_.size());
    for (uint32_t i = 1, k = 0; i < languages_; ++i) {
      for (uint32_t j = 0; j < i; ++j, ++k) {
        firstOf[k] = i;
        secondOf[k] = j;
      }
    }
    orderFirst_.resize(order.size());
    orderSecond_.resize(order.size());
    for (std::size_t p = 0; p < order.size(); ++p) {
      orderFirst_[p] = firstOf[order[p]];
      orderSecond_[p] = secondOf[order[p]];
    }
    order_ = std::move(order);
  }

  // Without gaps every pair counts, so the first series' side and each
  // class's centred indicator and norm are the same for every permutation.
  void prepare() {
    const std::size_t places = first_.size();
    Lanes sums;
    if (pearson_) {
      firstNorm_ = centeredValues(first_, firstCentred_);
      pearsonClass_.in.assign(lanes(), 1.0);
      pearsonClass_.out.assign(lanes(), 0.0);
      centre(laneOf_, pearsonClass_, sums, pearsonNorm_);
    }
    if (spearman_) {
      firstRankNorm_ = centeredValues(averageRanks(first_), firstRankCentred_);
      spearmanClass_.in.resize(lanes());
      spearmanClass_.out.resize(lanes());
      for (std::size_t c = 0; c < lanes(); ++c) {
        indicatorRanks(members_[c], places, spearmanClass_.in[c], spearmanClass_.out[c]);
      }
      centre(laneOf_, spearmanClass_, sums, spearmanNorm_);
    }
    if (tauB_) {
      rankFirst(false);
      std::vector<uint64_t> atRank(ranks_, 0);
      for (uint32_t r : rank_) ++atRank[r];
      rankScores(atRank, places, score_, firstTies_);
    }
  }

  void prepareGaps() {
    if (spearman_ || tauB_) rankFirst(spearman_);
  }

  // Lane c's values from its sums and counts.
  void finish(double pearsonCross, double pearsonNorm, double firstNorm,
              double spearmanCross, double spearmanNorm, double firstRankNorm,
              const KendallCounts& kendall, std::vector<double>& out) const {
    for (Method m : methods_) {
      switch (m) {
        case Method::kPearson:
          out.push_back(correlationOf(pearsonCross, pearsonNorm, firstNorm));
          break;
        case Method::kSpearman:
          out.push_back(correlationOf(spearmanCross, spearmanNorm, firstRankNorm));
          break;
        case Method::kTauB:
          out.push_back(tauBOf(kendall));
          break;
        case Method::kGamma:
        case Method::kTauA:
          out.push_back(std::numeric_limits<double>::quiet_NaN());
          break;
      }
    }
  }

  void evaluateWhole(ClassScratch& s, std::span<const uint32_t> order,
                     std::vector<double>& out) const {
    const std::size_t count = lanes();
    Lanes& pearsonLanes = s.pearsonLanes;
    Lanes& spearmanSums = s.spearmanLanes;
    if (pearson_) {
      s.pearson = pearsonClass_;
      s.pearson.start();
      pearsonLanes.reset(count);
    }
    if (spearman_) {
      s.spearman = spearmanClass_;
      s.spearman.start();
      spearmanSums.reset(count);
    }
    s.difference.assign(count, 0);
    for (uint32_t i = 1, k = 0; i < languages_; ++i) {
      const uint32_t pi = order.empty() ? i : order[i];
      for (uint32_t j = 0; j < i; ++j, ++k) {
        const uint64_t from = order.empty() ? k : pairIndex(pi, order[j]);
        const uint32_t lane = laneOf_[k];
        if (pearson_) s.pearson.addProduct(pearsonLanes, lane, firstCentred_[from]);
        if (spearman_) s.spearman.addProduct(spearmanSums, lane, firstRankCentred_[from]);
        if (tauB_ && lane != kNoLane) s.difference[lane] += score_[rank_[from]];
      }
    }
    const uint64_t places = first_.size();
    out.clear();
    for (std::size_t c = 0; c < count; ++c) {
      KendallCounts kendall;
      kendall.concordant = s.difference[c];  // only C - D counts
      kendall.pairsOfPairs = static_cast<int64_t>(pairCount(places));
      kendall.treeTies = tiedPairs(members_[c]) + tiedPairs(places - members_[c]);
      kendall.matrixTies = firstTies_;
      finish(pearson_ ? pearsonLanes.value(c) : 0, pearson_ ? pearsonNorm_[c] : 0, firstNorm_,
             spearman_ ? spearmanSums.value(c) : 0, spearman_ ? spearmanNorm_[c] : 0,
             firstRankNorm_, kendall, out);
    }
  }

  // With gaps the complete pairs change with the permutation (the first
  // series' gaps move with its languages), so each evaluation gathers them
  // and centres every series over them, as CompleteSide does.
  void evaluateGaps(ClassScratch& s, std::span<const uint32_t> order,
                    std::vector<double>& out) const {
    const std::size_t count = lanes();
    const uint64_t pairs = first_.size();
    s.complete.resize(pairs);
    s.place.resize(pairs);
    s.laneAt.clear();
    s.first.clear();
    s.rankAt.clear();
    s.members.assign(count, 0);
    for (uint32_t i = 1, k = 0; i < languages_; ++i) {
      const uint32_t pi = order.empty() ? i : order[i];
      for (uint32_t j = 0; j < i; ++j, ++k) {
        const uint64_t from = order.empty() ? k : pairIndex(pi, order[j]);
        s.complete[k] = !secondGap(k) && !firstGap(from);
        if (!s.complete[k]) continue;
        s.place[k] = static_cast<uint32_t>(s.laneAt.size());
        const uint32_t lane = laneOf_[k];
        s.laneAt.push_back(lane);
        if (lane != kNoLane) ++s.members[lane];
        if (pearson_) s.first.push_back(first_[from]);
        if (tauB_) s.rankAt.push_back(rank_[from]);
      }
    }
    const uint64_t places = s.laneAt.size();
    std::vector<double> pearsonCross(count, 0), spearmanCross(count, 0);
    double firstNorm = 0, firstRankNorm = 0;
    if (pearson_) {
      firstNorm = centeredValues(s.first, s.firstCentred);
      s.pearson.in.assign(count, 1.0);
      s.pearson.out.assign(count, 0.0);
      centre(s.laneAt, s.pearson, s.pearsonLanes, s.pearsonNorm);
      crossSums(s.laneAt, s.firstCentred, s.pearson, s.pearsonLanes, pearsonCross);
    }
    if (spearman_) {
      // The first series' average ranks among the complete pairs, from its
      // ascending order.
      s.inverse.resize(languages_);
      for (uint32_t i = 0; i < languages_; ++i) s.inverse[order.empty() ? i : order[i]] = i;
      s.firstRank.resize(places);
      std::size_t place = 0, runStart = 0;
      double runValue = 0;
      std::vector<uint32_t>& runPlaces = s.run;  // the run's complete places
      runPlaces.clear();
      const auto close = [&] {
        const double mean =
            (static_cast<double>(runStart + 1) + static_cast<double>(place)) / 2.0;
        for (uint32_t q : runPlaces) s.firstRank[q] = mean;
        runPlaces.clear();
        runStart = place;
      };
      for (std::size_t p = 0; p < order_.size(); ++p) {
        const uint64_t k = pairIndex(s.inverse[orderFirst_[p]], s.inverse[orderSecond_[p]]);
        if (!s.complete[k]) continue;
        const double v = first_[order_[p]];
        if (place > runStart && v != runValue) close();
        if (place == runStart) runValue = v;
        runPlaces.push_back(s.place[k]);
        ++place;
      }
      if (place > runStart) close();
      firstRankNorm = centeredValues(s.firstRank, s.firstRankCentred);
      s.spearman.in.resize(count);
      s.spearman.out.resize(count);
      for (std::size_t c = 0; c < count; ++c) {
        indicatorRanks(s.members[c], places, s.spearman.in[c], s.spearman.out[c]);
      }
      centre(s.laneAt, s.spearman, s.spearmanLanes, s.spearmanNorm);
      crossSums(s.laneAt, s.firstRankCentred, s.spearman, s.spearmanLanes, spearmanCross);
    }
    int64_t firstTies = 0;
    s.difference.assign(count, 0);
    if (tauB_) {
      s.atRank.assign(ranks_, 0);
      for (uint32_t r : s.rankAt) ++s.atRank[r];
      rankScores(s.atRank, places, s.score, firstTies);
      for (uint64_t p = 0; p < places; ++p) {
        if (s.laneAt[p] != kNoLane) s.difference[s.laneAt[p]] += s.score[s.rankAt[p]];
      }
    }
    out.clear();
    for (std::size_t c = 0; c < count; ++c) {
      KendallCounts kendall;
      kendall.concordant = s.difference[c];  // only C - D counts
      kendall.pairsOfPairs = static_cast<int64_t>(pairCount(places));
      kendall.treeTies = tiedPairs(s.members[c]) + tiedPairs(places - s.members[c]);
      kendall.matrixTies = firstTies;
      finish(pearsonCross[c], pearson_ ? s.pearsonNorm[c] : 0, firstNorm, spearmanCross[c],
             spearman_ ? s.spearmanNorm[c] : 0, firstRankNorm, kendall, out);
    }
  }

  uint32_t languages_;
  std::vector<uint32_t> laneOf_;   // per pair its lane, kNoLane outside every tested class
  std::vector<uint64_t> members_;  // per lane its pairs (without gaps)
  std::span<const double> first_;
  std::span<const uint8_t> secondMissing_, firstMissing_;
  bool gaps_;
  std::vector<Method> methods_;
  bool pearson_ = false, spearman_ = false, tauB_ = false;
  // Without gaps: the first series centred, and its ranks centred, with
  // their norms; each lane's indicator centred with its norm.
  std::vector<double> firstCentred_, firstRankCentred_;
  double firstNorm_ = 0, firstRankNorm_ = 0;
  TwoValued pearsonClass_, spearmanClass_;
  std::vector<double> pearsonNorm_, spearmanNorm_;
  // tau-b: the first series' dense rank per pair, and without gaps each
  // rank's score (rankScores) and the first series' ties.
  std::vector<uint32_t> rank_;
  uint32_t ranks_ = 0;
  std::vector<int64_t> score_;
  int64_t firstTies_ = 0;
  // Spearman with gaps: the present first values' ascending order and
  // their languages.
  std::vector<uint32_t> order_, orderFirst_, orderSecond_;
};

}  // namespace

std::vector<std::optional<double>> holm(const std::vector<std::optional<double>>& p) {
  std::vector<std::size_t> given;
  for (std::size_t k = 0; k < p.size(); ++k) {
    if (p[k]) given.push_back(k);
  }
  // In ascending order of p (ties in their order, as R's order()), each
  // (n - i + 1) p, the running maximum, at most 1.
  std::stable_sort(given.begin(), given.end(),
                   [&](std::size_t a, std::size_t b) { return *p[a] < *p[b]; });
  std::vector<std::optional<double>> out(p.size());
  double running = 0;
  const std::size_t n = given.size();
  for (std::size_t i = 0; i < n; ++i) {
    running = std::max(running, static_cast<double>(n - i) * *p[given[i]]);
    out[given[i]] = std::min(1.0, running);
  }
  return out;
}

std::vector<CorrelogramClass> correlogram(
    uint32_t languages, std::span<const double> second, std::span<const double> first,
    uint32_t classes, const std::vector<Method>& methods, uint64_t permutations,
    const std::function<void(uint64_t k, std::vector<uint32_t>& order)>& permutation,
    const std::function<void(uint64_t count, const std::function<void(uint64_t)>& body)>&
        forEach,
    std::span<const uint8_t> secondMissing, std::span<const uint8_t> firstMissing) {
  std::vector<CorrelogramClass> out(classes);
  for (CorrelogramClass& c : out) {
    c.value.assign(methods.size(), NAN);
    c.p.assign(methods.size(), std::nullopt);
    c.pHolm.assign(methods.size(), std::nullopt);
  }
  const auto present = [&](std::size_t k) { return secondMissing.empty() || !secondMissing[k]; };
  double start = INFINITY, end = -INFINITY;
  for (std::size_t k = 0; k < second.size(); ++k) {
    if (!present(k)) continue;
    start = std::min(start, second[k]);
    end = std::max(end, second[k]);
  }
  // No pair: every class is empty and untested.
  if (start > end || classes == 0) return out;
  // vegan's break points: equal widths from the least value to the
  // greatest, the first lowered by the machine epsilon so that the least
  // value falls in the first class; a value belongs to the first class
  // whose upper break is at least it.
  const double width = (end - start) / classes;
  std::vector<double> breaks(classes + 1);
  for (uint32_t i = 0; i < classes; ++i) breaks[i] = start + width * i;
  breaks[classes] = end;
  breaks[0] -= DBL_EPSILON;
  // Each pair's class (a missing value is in none), then its lane: the
  // place of its class among the tested ones. Memory is this one word a
  // pair and a few per class, whatever the number of classes.
  std::vector<uint32_t> laneOf(second.size(), kNoLane);
  std::vector<uint64_t> pairs(classes, 0);
  for (std::size_t k = 0; k < second.size(); ++k) {
    if (!present(k)) continue;
    laneOf[k] = static_cast<uint32_t>(
        std::lower_bound(breaks.begin() + 1, breaks.end(), second[k]) - (breaks.begin() + 1));
    ++pairs[laneOf[k]];
  }
  // The languages with a pair in each class.
  std::vector<std::vector<bool>> reached(classes, std::vector<bool>(languages, false));
  for (uint32_t i = 1, k = 0; i < languages; ++i) {
    for (uint32_t j = 0; j < i; ++j, ++k) {
      if (laneOf[k] != kNoLane) reached[laneOf[k]][i] = reached[laneOf[k]][j] = true;
    }
  }
  std::vector<uint32_t> laneOfClass(classes, kNoLane);
  std::vector<uint32_t> classOfLane;
  std::vector<uint64_t> members;
  for (uint32_t c = 0; c < classes; ++c) {
    CorrelogramClass& cl = out[c];
    cl.from = breaks[c];
    cl.to = breaks[c + 1];
    cl.middle = breaks[c] + 0.5 * (breaks[c + 1] - breaks[c]);
    cl.pairs = pairs[c];
    const bool everyone = std::all_of(reached[c].begin(), reached[c].end(), [](bool b) { return b; });
    cl.tested = cl.pairs > 0 && (c + 1 <= classes / 2 || everyone);
    if (!cl.tested) continue;
    laneOfClass[c] = static_cast<uint32_t>(classOfLane.size());
    classOfLane.push_back(c);
    members.push_back(cl.pairs);
  }
  reached.clear();
  for (uint32_t& lane : laneOf) {
    if (lane != kNoLane) lane = laneOfClass[lane];
  }
  const std::size_t lanes = classOfLane.size();
  const ClassSeries series(languages, std::move(laneOf), std::move(members), first,
                           secondMissing, firstMissing, methods);
  // Observed correlations, then the permutations' tallies in the direction
  // of each one's sign.
  const std::size_t cells = lanes * methods.size();
  std::vector<double> observed;
  {
    ClassScratch scratch;
    series.evaluate(scratch, {}, observed);
  }
  const auto tally = std::make_unique<std::atomic<uint64_t>[]>(cells);
  if (lanes > 0) {
    forEach(permutations, [&](uint64_t k) {
      thread_local ClassScratch local;
      thread_local std::vector<double> values;
      std::vector<uint32_t> order(languages);
      permutation(k + 1, order);
      series.evaluate(local, order, values);
      for (std::size_t cell = 0; cell < cells; ++cell) {
        const double r = values[cell];
        const double o = observed[cell];
        if (std::isnan(r) || (o < 0 ? r <= o : r >= o)) ++tally[cell];
      }
    });
  }
  for (std::size_t lane = 0; lane < lanes; ++lane) {
    CorrelogramClass& cl = out[classOfLane[lane]];
    for (std::size_t m = 0; m < methods.size(); ++m) {
      const std::size_t cell = lane * methods.size() + m;
      const double o = observed[cell];
      if (std::isnan(o)) continue;
      cl.value[m] = -o;
      if (permutations > 0) {
        cl.p[m] = static_cast<double>(tally[cell] + 1) / static_cast<double>(permutations + 1);
      }
    }
  }
  // Holm's correction, progressive: class j's over the p-values up to j.
  for (std::size_t m = 0; m < methods.size(); ++m) {
    std::vector<std::optional<double>> ps;
    for (uint32_t c = 0; c < classes; ++c) {
      ps.push_back(out[c].p[m]);
      out[c].pHolm[m] = holm(ps).back();
    }
  }
  return out;
}

}  // namespace treeagree::stats
