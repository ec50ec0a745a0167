#include "agreement/sorted_count_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "agreement_engines.h"
#include "in_process.h"
#include "sample_series.h"
#include "agreement/agreement_kernels.h"
#include "agreement/agreement_reference.h"

namespace treeagree::engines {
namespace {

using agreement::kUpperEdge;

// The sorted counting alone, with the vector loops and with the portable
// ones (which must agree); where it declines (it may only for non-finite
// entries or a possible overflow), computeAgreementSorted, which then
// enumerates.
AgreementResult sortedAlone(const PairSeries& pairs) {
  const agreement::SeriesCopy copy(pairs);
  const agreement::Series series = copy.series();
  const agreement::Mode mode = agreement::chooseMode(series);
  const std::optional<agreement::Counts> counts =
      agreement::sortedCounts(series, mode, INT64_MAX);
  const std::optional<agreement::Counts> portable =
      agreement::sortedCounts(series, mode, INT64_MAX, false);
  EXPECT_EQ(counts.has_value(), portable.has_value());
  if (!counts || !portable) {
    EXPECT_TRUE(mode == agreement::Mode::kExactWithOverflowTest || !allFinite(pairs));
    return computeAgreementSorted(pairs);
  }
  EXPECT_EQ(counts->concordant, portable->concordant);
  EXPECT_EQ(counts->discordant, portable->discordant);
  EXPECT_FALSE(counts->overflow);
  return agreement::resultFromCounts(pairs.NPAIR,
                                     static_cast<int32_t>(counts->concordant + counts->discordant),
                                     static_cast<int32_t>(counts->discordant));
}

// computeAgreementSorted, which sorts from 700 entries on, and the sorted
// counting alone with no limit on its windows, on every series of the
// suites that the enumeration kernels pass (src/stats/agreement_test.cc).
constexpr Engine kSorted{"sorted", &computeAgreementSorted, &always};
constexpr Engine kSortedEngines[] = {kSorted, {"sorted_alone", &sortedAlone, &always}};

INSTANTIATE_TEST_SUITE_P(Sorted, AgreementEdges, ::testing::ValuesIn(kSortedEngines), engineName);
INSTANTIATE_TEST_SUITE_P(Sorted, AgreementCases, ::testing::ValuesIn(kSortedEngines), engineName);
INSTANTIATE_TEST_SUITE_P(Sorted, AgreementKernels, ::testing::ValuesIn(kSortedEngines),
                         engineName);
INSTANTIATE_TEST_SUITE_P(Sorted, AgreementOverflow, ::testing::Values(kSorted), engineName);

// ---- The sorted count against the reference -------------------------------

// The sorted counting alone and computeAgreementSorted (which sorts from 700
// entries on) both give the reference's result.
void expectSortedLikeReference(const PairSeries& pairs) {
  const AgreementResult want = computeAgreementReference(pairs);
  expectSame(want, sortedAlone(pairs));
  expectSame(want, computeAgreementSorted(pairs));
}

template <typename Draw>
std::unique_ptr<PairSeries> drawnSeries(int n, Draw&& draw) {
  std::vector<float> tree(n), matrix(n);
  for (int k = 0; k < n; ++k) {
    tree[k] = draw(0);
    matrix[k] = draw(1);
  }
  return seriesOf(tree, matrix);
}

// The sizes the families below run at: every small size, so that runs and
// windows of every length meet, and a few around the size from which
// computeAgreementSorted sorts.
constexpr int kLargerSizes[] = {300, 699, 700, 1500};

// Few distinct values in either series or both, -0.0 beside 0.0: long runs
// of ties, pairs of pairs tied in one series or in both.
TEST(AgreementSorted, TiesAndSignedZerosMatchTheReference) {
  const float pool[] = {0.0f, -0.0f, 1.0f, 0.5f, -0.25f, 0.01f, 0.02f, 3.0f};
  std::mt19937 rng(21);
  for (int poolTree : {1, 2, 3, 8}) {
    for (int poolMatrix : {1, 2, 5, 8}) {
      std::uniform_int_distribution<int> pickTree(0, poolTree - 1), pickMatrix(0, poolMatrix - 1);
      auto draw = [&](int series) {
        return series == 0 ? pool[pickTree(rng)] : pool[pickMatrix(rng)];
      };
      for (int n = 0; n <= 40; ++n) {
        SCOPED_TRACE(::testing::Message() << poolTree << " x " << poolMatrix << ", n = " << n);
        expectSortedLikeReference(*drawnSeries(n, draw));
      }
      for (int n : kLargerSizes) {
        SCOPED_TRACE(::testing::Message() << poolTree << " x " << poolMatrix << ", n = " << n);
        expectSortedLikeReference(*drawnSeries(n, draw));
      }
    }
  }
}

// Both series on the 0.01 grid, the matrix as read (the float nearest j/100)
// and the tree as summed branch lengths would give it: products of two
// differences of 0.01 fall on t, within a few ulps either side.
TEST(AgreementSorted, HundredthsGridMatchesTheReference) {
  std::mt19937 rng(22);
  std::uniform_int_distribution<int> hundredths(0, 120), branches(1, 6);
  auto draw = [&](int series) {
    if (series == 1) return static_cast<float>(hundredths(rng) / 100.0);
    float sum = 0.0f;
    for (int b = branches(rng); b > 0; --b) sum += static_cast<float>(hundredths(rng) / 100.0);
    return sum;
  };
  for (int n = 0; n <= 70; ++n) {
    SCOPED_TRACE(n);
    expectSortedLikeReference(*drawnSeries(n, draw));
  }
  for (int n : {300, 800, 2000, 4950}) {
    SCOPED_TRACE(n);
    expectSortedLikeReference(*drawnSeries(n, draw));
  }
}

// Pairs of floats (x, y) whose difference fl(x - y) lies within a few float
// ulps of `target`, on each side of it and, the widths being floats, at it.
std::vector<std::pair<float, float>> differencesNear(double target) {
  std::vector<std::pair<float, float>> found;
  // Small bases keep x + base exact, so that some differences are the
  // target itself; the larger ones reach it only to a float ulp. For each,
  // the nearest difference below the target, at it, and above it.
  for (float base : {0.0f, 0x1p-8f, -0x1p-10f, 0.005f, 0.25f, 1.3f, -0.6f, 7.5f}) {
    float x = static_cast<float>(base + target);
    for (int k = 0; k < 3; ++k) x = std::nextafter(x, -100.0f);
    std::optional<float> below, at, above;
    for (int k = 0; k < 7; ++k, x = std::nextafter(x, 100.0f)) {
      const double d = static_cast<double>(x) - static_cast<double>(base);
      if (d < target) below = x;
      if (d == target) at = x;
      if (d > target && !above) above = x;
    }
    for (const auto& side : {below, at, above}) {
      if (side) found.emplace_back(*side, base);
    }
  }
  return found;
}

// Differences closest to the window widths on either side, in each series,
// paired with differences in the other series that put the product in the
// band, at its edges, or outside it: a window that ends one entry early or
// late, or a set-2 skip that tests the wrong side of its width, changes the
// counts.
TEST(AgreementSorted, DifferencesAtTheWindowWidthsMatchTheReference) {
  const float partners[] = {0.0f, 0.001f, 0.0098f, 0.0099f, 0.01f, -0.0101f, 0.5f, f32(0x3C1F77C6)};
  int below = 0, above = 0;
  int equal = 0;
  for (double width : {agreement::kWindowNarrow, agreement::kWindowWide}) {
    for (const auto& [x, y] : differencesNear(width)) {
      const double d = static_cast<double>(x) - static_cast<double>(y);
      below += d < width;
      above += d > width;
      equal += d == width;
      for (float partner : partners) {
        for (int side = 0; side < 2; ++side) {
          // The difference in the tree (side 0) or in the matrix (side 1).
          std::vector<float> tree = {x, y}, matrix = {0.25f + partner, 0.25f};
          if (side == 1) std::swap(tree, matrix);
          auto two = seriesOf(tree, matrix);
          expectSortedLikeReference(*two);
          // Filler to 64 entries, far from them and from each other, but
          // for pairs 0.01 apart in one series (or none), which make the
          // windows of one pair of widths larger than the other's, so that
          // both are taken.
          for (int grid = 0; grid < 3; ++grid) {
            std::vector<float> t = tree, m = matrix;
            for (int k = 0; k < 62; ++k) {
              const float step = k % 2 == 1 ? 0.01f : 0.0f;
              t.push_back(100.0f + 3.0f * static_cast<float>(k / 2) + (grid == 0 ? step : 0.0f));
              m.push_back(400.0f + 5.0f * static_cast<float>(k / 2) + (grid == 1 ? step : 0.0f));
            }
            expectSortedLikeReference(*seriesOf(t, m));
          }
        }
      }
    }
  }
  // Both sides of both widths were reached, and the widths themselves.
  EXPECT_GT(below, 8);
  EXPECT_GT(above, 8);
  EXPECT_GT(equal, 4);
}

// Entries c and c + w exactly, w a window width, among others on the same
// fine grid (multiples of 2^-30 below 2^-6, so that every difference is
// exact): windows that end exactly at their width after any number of runs
// of any length, paired with differences in the other series around the
// band.
TEST(AgreementSorted, WindowsEndingExactlyAtTheirWidthMatchTheReference) {
  std::mt19937 rng(29);
  std::uniform_int_distribution<int64_t> grid(0, static_cast<int64_t>(0.0055 * 0x1p30));
  std::uniform_int_distribution<int> coin(0, 3), thousandths(-12, 12);
  for (double width : {agreement::kWindowNarrow, agreement::kWindowWide}) {
    for (int side = 0; side < 2; ++side) {
      for (int n : {8, 40, 300, 800}) {
        std::vector<float> exact, other;
        while (static_cast<int>(exact.size()) < n) {
          const double c = static_cast<double>(grid(rng)) * 0x1p-30;
          exact.push_back(static_cast<float>(c));
          if (coin(rng) == 0) exact.push_back(static_cast<float>(c + width));
          if (coin(rng) == 0) exact.push_back(exact.back());  // a longer run
        }
        exact.resize(n);
        for (int k = 0; k < n; ++k) other.push_back(0.5f + 0.001f * thousandths(rng));
        SCOPED_TRACE(::testing::Message() << width << ", " << side << ", n = " << n);
        expectSortedLikeReference(*(side == 0 ? seriesOf(exact, other) : seriesOf(other, exact)));
      }
      // Few values, packed just below and above c and c + w: the window's
      // end meets its width one to eight runs past where it stood.
      const float c = 0x1p-9f;
      const float cw = static_cast<float>(c + width);
      std::vector<float> pool;
      for (int j = -7; j <= 7; ++j) {
        pool.push_back(c + static_cast<float>(j) * 0x1p-30f);
        pool.push_back(cw + static_cast<float>(j) * 0x1p-30f);
      }
      std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
      std::uniform_int_distribution<int> size(2, 16);
      for (int trial = 0; trial < 300; ++trial) {
        std::vector<float> exact = {c, cw}, other = {0.5f, 0.501f};
        for (int k = size(rng); k > 0; --k) {
          exact.push_back(pool[pick(rng)]);
          other.push_back(0.5f + 0.001f * thousandths(rng));
        }
        expectSortedLikeReference(*(side == 0 ? seriesOf(exact, other) : seriesOf(other, exact)));
      }
    }
  }
}

// Random differences spread around the widths, a few ulps at a time.
TEST(AgreementSorted, DifferencesNearTheWindowWidthsMatchTheReference) {
  std::mt19937 rng(23);
  std::uniform_int_distribution<int> steps(0, 4), ulps(-3, 3), side(0, 1);
  const float widths[] = {static_cast<float>(agreement::kWindowNarrow),
                          static_cast<float>(agreement::kWindowWide), 0.01f, 0.0100001f};
  std::uniform_int_distribution<int> pick(0, 3);
  auto draw = [&](int) {
    float v = 0.5f;
    for (int s = steps(rng); s > 0; --s) v += widths[pick(rng)];
    for (int u = ulps(rng); u != 0; u += u > 0 ? -1 : 1) v = std::nextafter(v, u > 0 ? 2.0f : 0.0f);
    return side(rng) ? v : -v;
  };
  for (int n = 0; n <= 70; ++n) {
    SCOPED_TRACE(n);
    expectSortedLikeReference(*drawnSeries(n, draw));
  }
  for (int n : kLargerSizes) {
    SCOPED_TRACE(n);
    expectSortedLikeReference(*drawnSeries(n, draw));
  }
}

// One series on the 0.01 grid, the other spread finely: the windows hold
// fewer pairs of pairs with the matrix width wide and the tree width narrow,
// the mirror image of the examples, and set 2 is then large.
TEST(AgreementSorted, FineSeriesAgainstAGridMatchTheReference) {
  std::mt19937 rng(24);
  std::uniform_int_distribution<int> hundredths(0, 300);
  std::uniform_real_distribution<float> fine(0.0f, 0.3f);
  for (int gridSeries : {0, 1}) {
    auto draw = [&](int series) {
      return series == gridSeries ? static_cast<float>(hundredths(rng) / 100.0) : fine(rng);
    };
    for (int n : {2, 17, 64, 300, 1200}) {
      SCOPED_TRACE(::testing::Message() << gridSeries << ", n = " << n);
      expectSortedLikeReference(*drawnSeries(n, draw));
    }
  }
}

// Every entry equal in one series or both: all pairs of pairs tied.
TEST(AgreementSorted, ConstantSeriesMatchTheReference) {
  std::mt19937 rng(25);
  std::uniform_real_distribution<float> any(-1.0f, 1.0f);
  for (int constant : {0, 1, 2}) {
    auto draw = [&](int series) {
      return constant == 2 || series == constant ? 0.125f : any(rng);
    };
    for (int n : {0, 1, 2, 3, 70, 300, 4950}) {
      SCOPED_TRACE(::testing::Message() << constant << ", n = " << n);
      const auto pairs = drawnSeries(n, draw);
      expectSortedLikeReference(*pairs);
      EXPECT_EQ(sortedAlone(*pairs).NPR, 0);
    }
  }
}

// The inversions are counted by a tree of one to four levels of 16 lanes,
// as many as the matrix ranks need digits: rank counts at each boundary.
TEST(AgreementSorted, EveryDepthOfTheInversionCountMatchesTheReference) {
  std::mt19937 rng(26);
  for (int ranks : {1, 2, 15, 16, 17, 255, 256, 257, 4095, 4096, 4097}) {
    const int n = std::max(300, ranks + 1);
    std::vector<float> tree(n), matrix(n);
    std::uniform_int_distribution<int> rank(0, ranks - 1), hundredths(0, 150);
    for (int k = 0; k < n; ++k) {
      // Each rank at least once, then at random; ranks 0.001 apart.
      matrix[k] = static_cast<float>((k < ranks ? k : rank(rng)) * 0.001);
      tree[k] = static_cast<float>(hundredths(rng) / 100.0);
    }
    std::shuffle(matrix.begin(), matrix.end(), rng);
    SCOPED_TRACE(ranks);
    expectSortedLikeReference(*seriesOf(tree, matrix));
  }
}

// Keys that differ only in their low bits, only in their high bits, spread
// over the whole range, subnormal, huge: every digit of the radix sort
// taken or skipped.
TEST(AgreementSorted, EveryDigitOfTheKeysMatchesTheReference) {
  std::mt19937 rng(27);
  std::uniform_int_distribution<uint32_t> low(0, 2047), exponent(100, 154), sign(0, 1);
  std::uniform_int_distribution<uint32_t> subnormal(0, 0x7FFFFF);
  const std::function<float()> kinds[] = {
      [&] { return f32(0x3F800000u + low(rng)); },                          // low digit only
      [&] { return f32(exponent(rng) << 23); },                             // high digits only
      [&] { return f32((sign(rng) << 31) | (exponent(rng) << 23) | low(rng)); },
      [&] { return f32((sign(rng) << 31) | subnormal(rng)); },              // subnormal
      [&] { return static_cast<float>(std::ldexp(low(rng) + 1.0, 40)); },  // range past 2^31
  };
  for (const auto& treeKind : kinds) {
    for (const auto& matrixKind : kinds) {
      for (int n : {2, 33, 750}) {
        auto pairs = drawnSeries(n, [&](int series) { return series == 0 ? treeKind() : matrixKind(); });
        expectSortedLikeReference(*pairs);
      }
    }
  }
  // Ranges whose product reaches the overflow edge although no product
  // does, (2^64, 1.5 2^63) and (2^63, 1.5 2^64): the sorted counting
  // declines, computeAgreementSorted hands the series on.
  auto edge = sample::realisticSeries(40, 6);
  edge->treeDist[50] = 0x1p64f;
  edge->matrixDist[50] = 0x1.8p63f;
  edge->treeDist[51] = 0x1p63f;
  edge->matrixDist[51] = 0x1.8p64f;
  expectSortedLikeReference(*edge);
}

// The series of the two 100-language examples, read by the run's phases,
// and generated ones of the same size.
TEST(AgreementSorted, ExampleSeriesMatchTheReference) {
  const std::filesystem::path examples =
      std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "examples";
  int found = 0;
  for (const char* name : {"indo_european.txt", "caterpillar.txt"}) {
    const auto pairs = sample::fileSeries(examples / name);
    if (!pairs) continue;
    ++found;
    SCOPED_TRACE(name);
    ASSERT_EQ(pairs->NPAIR, 4950);
    expectSortedLikeReference(*pairs);
  }
  if (found == 0) GTEST_SKIP() << "no examples at " << examples;
  for (uint32_t seed : {3u, 4u}) expectSortedLikeReference(*sample::realisticSeries(100, seed));
}

// Windows that hold nearly every pair of pairs (every matrix difference
// below the width): computeAgreementSorted enumerates instead, and the sorted counting
// without a limit still gets it right.
TEST(AgreementSorted, CrowdedWindowsMatchTheReference) {
  std::mt19937 rng(28);
  std::uniform_real_distribution<float> narrow(0.0f, 0.009f), wide(0.0f, 10.0f);
  for (int n : {300, 2000}) {
    auto pairs = drawnSeries(n, [&](int series) { return series == 0 ? wide(rng) : narrow(rng); });
    const agreement::SeriesCopy copy(*pairs);
    const agreement::Series series = copy.series();
    EXPECT_FALSE(agreement::sortedCounts(series, agreement::chooseMode(series),
                                         int64_t{n} * (n - 1) / 8));
    expectSortedLikeReference(*pairs);
  }
}

// Where the sorted counting does not apply, it says so, and
// computeAgreementSorted still gives the reference's result.
TEST(AgreementSorted, DeclinesWhatItCannotCount) {
  auto counted = [](const PairSeries& pairs, int64_t limit = INT64_MAX) {
    const agreement::SeriesCopy copy(pairs);
    const agreement::Series series = copy.series();
    return agreement::sortedCounts(series, agreement::chooseMode(series), limit).has_value();
  };
  auto base = sample::realisticSeries(40, 12);  // 780 entries
  EXPECT_TRUE(counted(*base));
  auto nan = std::make_unique<PairSeries>(*base);
  nan->treeDist[100] = std::nanf("");
  EXPECT_FALSE(counted(*nan));
  expectSortedLikeReference(*nan);
  auto infinite = std::make_unique<PairSeries>(*base);
  infinite->matrixDist[7] = -INFINITY;
  EXPECT_FALSE(counted(*infinite));
  // A limit below the windows' pairs of pairs.
  EXPECT_FALSE(counted(*base, 0));
  // Integers one apart: the windows are empty, so any limit will do.
  std::vector<float> up(300), down(300);
  for (int k = 0; k < 300; ++k) {
    up[k] = static_cast<float>(k);
    down[k] = static_cast<float>(300 - k);
  }
  EXPECT_TRUE(counted(*seriesOf(up, down), 0));
  // A rounding mode other than to nearest.
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  const bool underUpward = counted(*base);
  std::fesetround(FE_TONEAREST);
  EXPECT_FALSE(underUpward);
}

// Where computeAgreementSorted sorts, a product that overflows is still the
// run's fault.
TEST(AgreementSorted, OverflowAtFullSizeEndsTheRunWithM6104) {
  auto pairs = sample::realisticSeries(40, 13);  // 780 entries
  pairs->treeDist[1] = 0.0f;
  pairs->matrixDist[1] = 0.0f;
  pairs->treeDist[2] = 18631.0f * 0x1p52f;
  pairs->matrixDist[2] = 1801.0f * 0x1p51f;
  const testing::Ended ended = testing::runInProcess(
      "", [&] { computeAgreementSorted(*pairs); });
  ASSERT_TRUE(ended.status.has_value());
  EXPECT_EQ(testing::failureLine(ended.error), "M6104: MATH");
}

}  // namespace
}  // namespace treeagree::engines
