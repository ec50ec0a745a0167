#include "correlogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "missing.h"
#include "rng.h"

namespace treeagree::stats {
namespace {

TEST(Correlogram, HolmAsRsPAdjust) {
  // p.adjust(c(0.01, 0.04, 0.03, NA, 0.2), "holm")
  const std::vector<std::optional<double>> p{0.01, 0.04, 0.03, std::nullopt, 0.2};
  const std::vector<std::optional<double>> want{0.04, 0.09, 0.09, std::nullopt, 0.2};
  const auto got = holm(p);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t k = 0; k < got.size(); ++k) {
    EXPECT_EQ(got[k].has_value(), want[k].has_value()) << k;
    if (got[k]) {
      EXPECT_NEAR(*got[k], *want[k], 1e-15) << k;
    }
  }
}

TEST(Correlogram, ClassesSplitTheRangeAndOnlyAStepSeriesCorrelatesPerfectly) {
  // Five languages; the second series takes the values 1..10 in pair order,
  // the first is 0 for the pairs of the lowest half and 1 above, so the
  // first of two classes holds exactly the pairs the first series calls
  // near: minus the correlation of its indicator is 1.
  const uint32_t n = 5;
  std::vector<double> second, first;
  for (int k = 1; k <= 10; ++k) {
    second.push_back(k);
    first.push_back(k <= 5 ? 0.0 : 1.0);
  }
  const auto classes = correlogram(
      n, second, first, 2, {Method::kPearson, Method::kTauB}, 9,
      [](uint64_t k, std::vector<uint32_t>& order) { permutationFor(kDefaultSeed, k, order); },
      [](uint64_t count, const std::function<void(uint64_t)>& body) {
        for (uint64_t k = 0; k < count; ++k) body(k);
      });
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0].pairs, 5u);
  EXPECT_EQ(classes[1].pairs, 5u);
  EXPECT_EQ(classes[0].from, 1 - DBL_EPSILON);
  EXPECT_EQ(classes[1].to, 10);
  EXPECT_DOUBLE_EQ(classes[0].value[0], 1.0);
  EXPECT_DOUBLE_EQ(classes[0].value[1], 1.0);
  EXPECT_TRUE(classes[0].tested);
  // Every language has a pair in the upper class, so it is tested too.
  EXPECT_TRUE(classes[1].tested);
  EXPECT_DOUBLE_EQ(classes[1].value[0], -1.0);
  ASSERT_TRUE(classes[0].p[0] && classes[0].pHolm[0]);
  EXPECT_GE(*classes[0].pHolm[0], *classes[0].p[0]);
}


// The correlogram as it was first built, a MethodSide (or with gaps a
// CompleteSide) of each class's indicator: what the shared one-pass
// evaluation must give, bit for bit.
std::vector<CorrelogramClass> perClass(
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
  std::vector<double> values;
  for (std::size_t k = 0; k < second.size(); ++k) {
    if (present(k)) values.push_back(second[k]);
  }
  // No pair: every class is empty and untested.
  if (values.empty() || classes == 0) return out;
  const bool gaps = !secondMissing.empty() || !firstMissing.empty();
  // vegan's break points: equal widths from the least value to the
  // greatest, the first lowered by the machine epsilon so that the least
  // value falls in the first class; a value belongs to the first class
  // whose upper break is at least it.
  const double start = *std::min_element(values.begin(), values.end());
  const double end = *std::max_element(values.begin(), values.end());
  const double width = (end - start) / classes;
  std::vector<double> breaks(classes + 1);
  for (uint32_t i = 0; i < classes; ++i) breaks[i] = start + width * i;
  breaks[classes] = end;
  breaks[0] -= DBL_EPSILON;
  // A missing value is in no class.
  std::vector<uint32_t> classOf(second.size(), classes);
  for (std::size_t k = 0; k < second.size(); ++k) {
    if (!present(k)) continue;
    classOf[k] = static_cast<uint32_t>(
        std::lower_bound(breaks.begin() + 1, breaks.end(), second[k]) - (breaks.begin() + 1));
  }
  // The languages with a pair in each class.
  std::vector<std::vector<bool>> reached(classes, std::vector<bool>(languages, false));
  for (uint32_t i = 1, k = 0; i < languages; ++i) {
    for (uint32_t j = 0; j < i; ++j, ++k) {
      if (classOf[k] < classes) reached[classOf[k]][i] = reached[classOf[k]][j] = true;
    }
  }
  std::vector<std::unique_ptr<MethodSide>> sides(classes);
  // With gaps: each class's indicator keeps the second series' gaps.
  std::vector<std::vector<double>> indicators(gaps ? classes : 0);
  std::vector<std::unique_ptr<CompleteSide>> gapped(classes);
  for (uint32_t c = 0; c < classes; ++c) {
    CorrelogramClass& cl = out[c];
    cl.from = breaks[c];
    cl.to = breaks[c + 1];
    cl.middle = breaks[c] + 0.5 * (breaks[c + 1] - breaks[c]);
    cl.pairs = static_cast<uint64_t>(std::count(classOf.begin(), classOf.end(), c));
    const bool everyone = std::all_of(reached[c].begin(), reached[c].end(), [](bool b) { return b; });
    cl.tested = cl.pairs > 0 && (c + 1 <= classes / 2 || everyone);
    cl.value.assign(methods.size(), NAN);
    cl.p.assign(methods.size(), std::nullopt);
    if (!cl.tested) continue;
    std::vector<double> indicator(second.size());
    for (std::size_t k = 0; k < second.size(); ++k) indicator[k] = classOf[k] == c ? 1.0 : 0.0;
    if (gaps) {
      indicators[c] = std::move(indicator);
      gapped[c] = std::make_unique<CompleteSide>(
          languages, SeriesWithGaps{{}, indicators[c], secondMissing},
          SeriesWithGaps{{}, first, firstMissing}, false, methods);
    } else {
      sides[c] = std::make_unique<MethodSide>(languages, indicator, first);
    }
  }
  // Class c's value of every method under `order` (empty: observed).
  const auto classValues = [&](uint32_t c, std::span<const uint32_t> order, MethodScratch& local,
                               CompleteScratch& completeLocal, std::vector<double>& into) {
    into.clear();
    if (gapped[c]) {
      into = gapped[c]->evaluate(completeLocal, order).exact;
      return;
    }
    for (Method method : methods) into.push_back(sides[c]->value(method, local, order));
  };
  // Observed correlations, then the permutations' tallies in the direction
  // of each one's sign.
  MethodScratch scratch;
  CompleteScratch completeScratch;
  std::vector<std::vector<double>> observed(classes, std::vector<double>(methods.size(), NAN));
  for (uint32_t c = 0; c < classes; ++c) {
    if (!sides[c] && !gapped[c]) continue;
    classValues(c, {}, scratch, completeScratch, observed[c]);
  }
  const std::size_t cells = classes * methods.size();
  const auto tally = std::make_unique<std::atomic<uint64_t>[]>(cells);
  forEach(permutations, [&](uint64_t k) {
    thread_local MethodScratch local;
    thread_local CompleteScratch completeLocal;
    thread_local std::vector<double> values;
    std::vector<uint32_t> order(languages);
    permutation(k + 1, order);
    for (uint32_t c = 0; c < classes; ++c) {
      if (!sides[c] && !gapped[c]) continue;
      classValues(c, order, local, completeLocal, values);
      for (std::size_t m = 0; m < methods.size(); ++m) {
        const double r = values[m];
        const double o = observed[c][m];
        if (std::isnan(r) || (o < 0 ? r <= o : r >= o)) ++tally[c * methods.size() + m];
      }
    }
  });
  for (uint32_t c = 0; c < classes; ++c) {
    for (std::size_t m = 0; m < methods.size(); ++m) {
      const double o = observed[c][m];
      if (std::isnan(o)) continue;
      out[c].value[m] = -o;
      if (permutations > 0) {
        out[c].p[m] = static_cast<double>(tally[c * methods.size() + m] + 1) /
                      static_cast<double>(permutations + 1);
      }
    }
  }
  // Holm's correction, progressive: class j's over the p-values up to j.
  for (std::size_t m = 0; m < methods.size(); ++m) {
    std::vector<std::optional<double>> ps;
    for (uint32_t c = 0; c < classes; ++c) {
      ps.push_back(out[c].p[m]);
      out[c].pHolm.resize(methods.size());
      out[c].pHolm[m] = holm(ps).back();
    }
  }
  return out;
}

bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool same(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && (!a || same(*a, *b));
}

TEST(Correlogram, EveryClassAsItsOwnSideWouldGiveIt) {
  // Small random matrices with many ties (values of few digits), with and
  // without gaps, every method, several class counts: every bound, count,
  // value and p-value equal to the bit.
  const auto sequential = [](uint64_t count, const std::function<void(uint64_t)>& body) {
    for (uint64_t k = 0; k < count; ++k) body(k);
  };
  const auto permute = [](uint64_t k, std::vector<uint32_t>& order) {
    permutationFor(kDefaultSeed, k, order);
  };
  const std::vector<Method> methods{Method::kTauB, Method::kGamma, Method::kSpearman,
                                    Method::kPearson};
  std::mt19937_64 random(20261225);
  const struct {
    uint32_t languages, classes, levels;
    double missing;  // the share of pairs without a value in each series
  } cases[] = {
      {2, 1, 3, 0},   {3, 2, 2, 0},    {7, 3, 4, 0},    {12, 5, 6, 0},    {17, 8, 1000, 0},
      {25, 20, 9, 0}, {9, 4, 5, 0.15}, {14, 6, 3, 0.3}, {20, 10, 50, 0.1}, {6, 12, 4, 0.4},
  };
  for (const auto& c : cases) {
    for (int round = 0; round < 3; ++round) {
      const uint64_t pairs = engine::pairCount(c.languages);
      std::vector<double> second(pairs), first(pairs);
      std::vector<uint8_t> secondMissing, firstMissing;
      std::uniform_int_distribution<uint32_t> level(0, c.levels - 1);
      std::bernoulli_distribution gap(c.missing);
      for (uint64_t k = 0; k < pairs; ++k) {
        second[k] = level(random) * 0.37;
        first[k] = level(random) / 7.0;
      }
      if (c.missing > 0) {
        for (uint64_t k = 0; k < pairs; ++k) {
          secondMissing.push_back(gap(random));
          firstMissing.push_back(gap(random));
        }
      }
      const auto got = correlogram(c.languages, second, first, c.classes, methods, 39, permute,
                                   sequential, secondMissing, firstMissing);
      const auto want = perClass(c.languages, second, first, c.classes, methods, 39, permute,
                                 sequential, secondMissing, firstMissing);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE(testing::Message() << c.languages << " languages, " << c.classes
                                        << " classes, round " << round << ", class " << k);
        EXPECT_TRUE(same(got[k].from, want[k].from) && same(got[k].to, want[k].to) &&
                    same(got[k].middle, want[k].middle));
        EXPECT_EQ(got[k].pairs, want[k].pairs);
        EXPECT_EQ(got[k].tested, want[k].tested);
        for (std::size_t m = 0; m < methods.size(); ++m) {
          EXPECT_TRUE(same(got[k].value[m], want[k].value[m]))
              << methodName(methods[m]) << " " << got[k].value[m] << " " << want[k].value[m];
          EXPECT_TRUE(same(got[k].p[m], want[k].p[m])) << methodName(methods[m]);
          EXPECT_TRUE(same(got[k].pHolm[m], want[k].pHolm[m])) << methodName(methods[m]);
        }
      }
    }
  }
}

}  // namespace
}  // namespace treeagree::stats
