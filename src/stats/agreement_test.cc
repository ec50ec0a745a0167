#include "stats/agreement.h"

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

#include "in_process.h"
#include "stats/agreement_kernels.h"
#include "stats/sample_series.h"

namespace treeagree {
namespace {

using agreement::kUpperEdge;

float f32(uint32_t bits) { return std::bit_cast<float>(bits); }
uint32_t bitsOf(float v) { return std::bit_cast<uint32_t>(v); }
uint64_t bitsOf(double v) { return std::bit_cast<uint64_t>(v); }

std::unique_ptr<PairSeries> seriesOf(const std::vector<float>& tree,
                                     const std::vector<float>& matrix) {
  auto pairs = std::make_unique<PairSeries>();
  pairs->NPAIR = static_cast<int32_t>(tree.size());
  for (std::size_t k = 0; k < tree.size(); ++k) {
    pairs->treeDist[k + 1] = tree[k];
    pairs->matrixDist[k + 1] = matrix[k];
  }
  return pairs;
}

constexpr AgreementKernel kAllKernels[] = {AgreementKernel::kReference, AgreementKernel::kSorted,
                                           AgreementKernel::kScalar,    AgreementKernel::kSse2,
                                           AgreementKernel::kAvx2,      AgreementKernel::kAvx512};

std::string nameOf(const ::testing::TestParamInfo<AgreementKernel>& info) {
  return std::string(kernelName(info.param));
}

// The ways the tests count: each kernel through computeAgreementWith, and
// the sorted counting alone (agreement::sortedCounts with no limit on its
// windows), which the sorted kernel itself runs only on series large
// enough for it to pay.
struct Engine {
  AgreementKernel kernel;
  bool sortedAlone = false;
};

constexpr Engine kAllEngines[] = {
    {AgreementKernel::kReference}, {AgreementKernel::kSorted}, {AgreementKernel::kSorted, true},
    {AgreementKernel::kScalar},    {AgreementKernel::kSse2},   {AgreementKernel::kAvx2},
    {AgreementKernel::kAvx512}};
constexpr Engine kFastEngines[] = {{AgreementKernel::kSorted}, {AgreementKernel::kSorted, true},
                                   {AgreementKernel::kScalar}, {AgreementKernel::kSse2},
                                   {AgreementKernel::kAvx2},   {AgreementKernel::kAvx512}};

std::string engineName(const Engine& engine) {
  return engine.sortedAlone ? "sorted_alone" : std::string(kernelName(engine.kernel));
}
std::string engineName(const ::testing::TestParamInfo<Engine>& info) {
  return engineName(info.param);
}
void PrintTo(const Engine& engine, std::ostream* out) { *out << engineName(engine); }

bool allFinite(const PairSeries& pairs) {
  for (int32_t k = 1; k <= pairs.NPAIR; ++k) {
    if (!std::isfinite(pairs.treeDist[k]) || !std::isfinite(pairs.matrixDist[k])) return false;
  }
  return true;
}

// The result as the definition derives it from the counts.
AgreementResult resultOf(int32_t N, int64_t concordant, int64_t discordant) {
  AgreementResult result{static_cast<int32_t>(concordant + discordant),
                         static_cast<int32_t>(discordant), 0.0f, 0.0f};
  if (result.NPR > 0) {
    const float A = static_cast<float>(result.NPR - 2 * result.NER);
    result.GAMMA = A / static_cast<float>(result.NPR);
    result.TAU = A / static_cast<float>((N - 1) * N / 2);
  }
  return result;
}

// The sorted counting alone, with the vector loops and with the portable
// ones (which must agree); where it declines (it may only for non-finite
// entries or a possible overflow), the sorted kernel.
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
    return computeAgreementWith(AgreementKernel::kSorted, pairs);
  }
  EXPECT_EQ(counts->concordant, portable->concordant);
  EXPECT_EQ(counts->discordant, portable->discordant);
  EXPECT_FALSE(counts->overflow);
  return resultOf(pairs.NPAIR, counts->concordant, counts->discordant);
}

AgreementResult runEngine(const Engine& engine, const PairSeries& pairs) {
  return engine.sortedAlone ? sortedAlone(pairs) : computeAgreementWith(engine.kernel, pairs);
}

void expectSame(const AgreementResult& want, const AgreementResult& got) {
  EXPECT_EQ(want.NPR, got.NPR);
  EXPECT_EQ(want.NER, got.NER);
  EXPECT_EQ(bitsOf(want.GAMMA), bitsOf(got.GAMMA));
  EXPECT_EQ(bitsOf(want.TAU), bitsOf(got.TAU));
}

// ---- The thresholds ----------------------------------------------------

TEST(AgreementThresholds, UpperEdgeIsTheMidpointAboveT) {
  EXPECT_EQ(bitsOf(agreement::kTieThreshold), 0x38D1B717u);
  EXPECT_EQ(bitsOf(kUpperEdge), 0x3F1A36E2F0000000u);
  EXPECT_EQ(bitsOf(agreement::kLowerThreshold), 0xBF1A36E2E0000000u);
  EXPECT_EQ(agreement::kOverflowEdge, std::ldexp(1.0, 128) - std::ldexp(1.0, 103));
}

// float(P) > t and P >= kUpperEdge agree on the doubles around the edge,
// around t itself and around u, the float above t.
TEST(AgreementThresholds, DoubleTestMatchesTheSinglePrecisionTest) {
  const double t = agreement::kTieThreshold;
  for (double centre : {kUpperEdge, t, static_cast<double>(agreement::kTieThresholdUp)}) {
    double below = centre, above = centre;
    for (int step = 0; step < 4; ++step) {
      for (double P : {below, above}) {
        EXPECT_EQ(P >= kUpperEdge, static_cast<float>(P) > agreement::kTieThreshold)
            << std::hexfloat << P;
      }
      below = std::nextafter(below, 0.0);
      above = std::nextafter(above, 1.0);
    }
  }
  // The edge itself is a tie between t and u and goes to u, the even one.
  EXPECT_EQ(bitsOf(static_cast<float>(kUpperEdge)), 0x38D1B718u);
  EXPECT_EQ(bitsOf(static_cast<float>(std::nextafter(kUpperEdge, 0.0))), 0x38D1B717u);
}

// ---- Exact products at the edges of the tie band ------------------------

// Two entries whose product P is exactly the double given (checked first),
// with the class the definition gives it.
struct EdgeCase {
  const char* name;
  uint32_t tree1, tree2, matrix1, matrix2;
  uint64_t product;
  char expected;  // 'C', 'D' or 'T'
};

constexpr EdgeCase kEdgeCases[] = {
    {"edge m", 0xAC800000, 0x38D1B717, 0x0, 0x3F800000, 0x3F1A36E2F0000000, 'C'},
    {"one ulp above m", 0x2C292948, 0x38D1B70E, 0x0, 0x3F800006, 0x3F1A36E2F0000001, 'C'},
    {"one ulp below m", 0x2B8DB8AF, 0x38D1B716, 0x0, 0x3F800001, 0x3F1A36E2EFFFFFFF, 'T'},
    {"+t", 0x0, 0x38D1B717, 0x0, 0x3F800000, 0x3F1A36E2E0000000, 'T'},
    {"-t", 0x0, 0x38D1B717, 0x0, 0xBF800000, 0xBF1A36E2E0000000, 'T'},
    {"one ulp below -t", 0x2BADAD88, 0xB8D1B70D, 0x0, 0x3F800006, 0xBF1A36E2E0000001, 'D'},
    {"one ulp above -t", 0xAA374DB1, 0xB8D1B705, 0x0, 0x3F80000B, 0xBF1A36E2DFFFFFFF, 'T'},
    // Products that single precision alone would class wrongly: their
    // single-precision differences multiply to a float on the other side of
    // the band's edge (so the screening must leave them to the exact pass).
    {"float product u + 1 ulp, tied", 0x306508E5, 0x3C97EC9C, 0xB0A0CD69, 0x3BB0B0B7,
     0x3F1A36E2ED042218, 'T'},
    {"float product t - 1 ulp, concordant", 0xB07978DA, 0x3C94687F, 0xB094DE21, 0x3BB4E05C,
     0x3F1A36E2F0810C0A, 'C'},
    {"float product -u, tied", 0x303B7340, 0xBC3DD8FD, 0x30B57040, 0x3C0D652E, 0xBF1A36E2DB0EECB4,
     'T'},
    {"float product -(t - 1 ulp), discordant", 0x30729322, 0xBC859354, 0xB0291731, 0x3BC8F629,
     0xBF1A36E2E9BED1A2, 'D'},
    // The cases of the definition, as the nearest floats to the decimals:
    // (0.00, 0.01) x (0.00, 0.01) is 9.99999955E-05, whose float is t.
    {"0.01 x 0.01", 0x0, 0x3C23D70A, 0x0, 0x3C23D70A, 0x3F1A36E2D7731900, 'T'},
    {"-(0.01 x 0.01)", 0x3C23D70A, 0x0, 0x0, 0x3C23D70A, 0xBF1A36E2D7731900, 'T'},
    // (0.0026, 0.0001) x (0.00, 0.04): -9.99999981E-05, below -t though its
    // float is -t; reversed it is above t but its float is t.
    {"-0.0025 x 0.04", 0x3B2A64C3, 0x38D1B717, 0x0, 0x3D23D70A, 0xBF1A36E2E2F837B4, 'D'},
    {"+0.0025 x 0.04", 0x38D1B717, 0x3B2A64C3, 0x0, 0x3D23D70A, 0x3F1A36E2E2F837B4, 'T'},
};

class AgreementEdges : public ::testing::TestWithParam<Engine> {};

TEST_P(AgreementEdges, ClassAtEachEdgeIsTheDefinedOne) {
  if (!kernelSupported(GetParam().kernel)) GTEST_SKIP() << "not on this machine";
  for (const EdgeCase& c : kEdgeCases) {
    SCOPED_TRACE(c.name);
    const double P = (static_cast<double>(f32(c.tree2)) - f32(c.tree1)) *
                     (static_cast<double>(f32(c.matrix2)) - f32(c.matrix1));
    ASSERT_EQ(bitsOf(P), c.product);
    const int32_t npr = c.expected == 'T' ? 0 : 1;
    const int32_t ner = c.expected == 'D' ? 1 : 0;

    // Alone, and repeated: c copies of each entry, alternating, give c^2
    // pairs of pairs of this class (the others have zero differences), so
    // that the vector loops see the edge in every lane; 400 copies are
    // enough for the sorted kernel to sort rather than enumerate.
    auto two = seriesOf({f32(c.tree1), f32(c.tree2)}, {f32(c.matrix1), f32(c.matrix2)});
    const AgreementResult alone = runEngine(GetParam(), *two);
    EXPECT_EQ(alone.NPR, npr);
    EXPECT_EQ(alone.NER, ner);
    for (int copies : {40, 400}) {
      std::vector<float> tree, matrix;
      for (int k = 0; k < copies; ++k) {
        tree.insert(tree.end(), {f32(c.tree1), f32(c.tree2)});
        matrix.insert(matrix.end(), {f32(c.matrix1), f32(c.matrix2)});
      }
      const AgreementResult many = runEngine(GetParam(), *seriesOf(tree, matrix));
      EXPECT_EQ(many.NPR, copies * copies * npr);
      EXPECT_EQ(many.NER, copies * copies * ner);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, AgreementEdges, ::testing::ValuesIn(kAllEngines),
                         [](const auto& info) { return engineName(info); });

// ---- The cases of the definition -----------------------------------------

class AgreementCases : public ::testing::TestWithParam<Engine> {
 protected:
  AgreementResult run(const PairSeries& pairs) { return runEngine(GetParam(), pairs); }
  void SetUp() override {
    if (!kernelSupported(GetParam().kernel)) GTEST_SKIP() << "not on this machine";
  }
};

TEST_P(AgreementCases, WorkedExampleGivesTenFourteenthsAndTenFifteenths) {
  auto pairs =
      seriesOf({3.0f, 3.5f, 4.5f, 5.5f, 6.5f, 4.0f}, {0.30f, 0.50f, 0.60f, 0.55f, 0.70f, 0.60f});
  const AgreementResult r = run(*pairs);
  EXPECT_EQ(r.NPR, 14);
  EXPECT_EQ(r.NER, 2);
  EXPECT_EQ(bitsOf(r.GAMMA), 0x3F36DB6Eu);  // 10/14 = 0.71428573
  EXPECT_EQ(bitsOf(r.TAU), 0x3F2AAAABu);    // 10/15 = 0.6666667
}

TEST_P(AgreementCases, FewerThanTwoEntriesGiveZeros) {
  for (int n : {0, 1}) {
    auto pairs = seriesOf(std::vector<float>(n, 1.0f), std::vector<float>(n, 2.0f));
    const AgreementResult r = run(*pairs);
    EXPECT_EQ(r.NPR, 0);
    EXPECT_EQ(r.NER, 0);
    EXPECT_EQ(bitsOf(r.GAMMA), 0u);
    EXPECT_EQ(bitsOf(r.TAU), 0u);
  }
}

TEST_P(AgreementCases, ThreeEntriesDivideTauByThree) {
  // Two concordant, one discordant: A = 1, GAMMA = 1/3, TAU = 1/3.
  auto pairs = seriesOf({1.0f, 2.0f, 3.0f}, {1.0f, 3.0f, 2.0f});
  const AgreementResult r = run(*pairs);
  EXPECT_EQ(r.NPR, 3);
  EXPECT_EQ(r.NER, 1);
  EXPECT_EQ(bitsOf(r.GAMMA), 0x3EAAAAABu);
  EXPECT_EQ(bitsOf(r.TAU), 0x3EAAAAABu);
}

TEST_P(AgreementCases, OneConstantSeriesTiesEverything) {
  std::vector<float> constant(300, 0.37f), varying(300);
  for (int k = 0; k < 300; ++k) varying[k] = static_cast<float>(k) * 0.25f;
  for (const auto& [tree, matrix] : {std::pair{constant, varying}, std::pair{varying, constant}}) {
    const AgreementResult r = run(*seriesOf(tree, matrix));
    EXPECT_EQ(r.NPR, 0);
    EXPECT_EQ(r.NER, 0);
    EXPECT_EQ(bitsOf(r.GAMMA), 0u);
    EXPECT_EQ(bitsOf(r.TAU), 0u);
  }
}

// At the largest size: 4950 entries, 12,248,775 pairs of pairs.
TEST_P(AgreementCases, MonotoneSeriesGiveOneOrMinusOneAtFullSize) {
  const int n = 4950;
  std::vector<float> up(n), down(n);
  for (int k = 0; k < n; ++k) {
    up[k] = static_cast<float>(k + 1);
    down[k] = static_cast<float>(n - k);
  }
  const AgreementResult same = run(*seriesOf(up, up));
  EXPECT_EQ(same.NPR, 12248775);
  EXPECT_EQ(same.NER, 0);
  EXPECT_EQ(same.GAMMA, 1.0f);
  EXPECT_EQ(same.TAU, 1.0f);
  const AgreementResult opposite = run(*seriesOf(down, up));
  EXPECT_EQ(opposite.NPR, 12248775);
  EXPECT_EQ(opposite.NER, 12248775);
  EXPECT_EQ(opposite.GAMMA, -1.0f);
  EXPECT_EQ(opposite.TAU, -1.0f);
}

TEST_P(AgreementCases, SmallChangesInBothSeriesTie) {
  // 0.001 x 0.05 = 0.00005, inside the band although neither is zero.
  auto pairs = seriesOf({1.000f, 1.001f}, {0.20f, 0.25f});
  EXPECT_EQ(run(*pairs).NPR, 0);
}

TEST_P(AgreementCases, ReversingBothSeriesChangesNothing) {
  auto pairs = sample::realisticSeries(30, 7);
  auto reversed = std::make_unique<PairSeries>(*pairs);
  std::reverse(reversed->treeDist + 1, reversed->treeDist + pairs->NPAIR + 1);
  std::reverse(reversed->matrixDist + 1, reversed->matrixDist + pairs->NPAIR + 1);
  expectSame(run(*pairs), run(*reversed));
}

INSTANTIATE_TEST_SUITE_P(Kernels, AgreementCases, ::testing::ValuesIn(kAllEngines),
                         [](const auto& info) { return engineName(info); });

// ---- Every kernel against the reference ----------------------------------

class AgreementKernels : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    if (!kernelSupported(GetParam().kernel)) GTEST_SKIP() << "not on this machine";
  }
  void expectLikeReference(const PairSeries& pairs) {
    expectSame(computeAgreementReference(pairs), runEngine(GetParam(), pairs));
  }
};

TEST_P(AgreementKernels, RealisticRunsMatchTheReference) {
  expectLikeReference(*sample::realisticSeries(100, 2024));
  for (uint32_t seed = 1; seed <= 6; ++seed)
    expectLikeReference(*sample::realisticSeries(40, seed));
}

// Every length up to 70 entries, so that every row ends in every possible
// partial chunk of every vector width.
TEST_P(AgreementKernels, EveryRowLengthMatchesTheReference) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> hundredths(0, 150);
  std::uniform_real_distribution<float> lengths(0.0f, 6.0f);
  for (int n = 0; n <= 70; ++n) {
    std::vector<float> tree(n), matrix(n);
    for (int k = 0; k < n; ++k) {
      tree[k] = lengths(rng);
      matrix[k] = static_cast<float>(hundredths(rng) / 100.0);
    }
    SCOPED_TRACE(n);
    expectLikeReference(*seriesOf(tree, matrix));
  }
}

// Series built so that many products fall within a few ulps of +t and of
// -t: the tree steps by 2^-10, the matrix by c with 49 c 2^-10 = t, so
// entries 7 apart multiply to t give or take the rounding of the matrix
// values; the second half runs the tree backwards for products about -t.
// Each such row is flagged by the screening and redone exactly.
TEST_P(AgreementKernels, ProductsAtBothEdgesOfTheBandMatchTheReference) {
  const int half = 150;
  const double c = static_cast<double>(agreement::kTieThreshold) * 1024.0 / 49.0;
  std::vector<float> tree, matrix;
  for (int k = 0; k < half; ++k) {
    tree.push_back(static_cast<float>(k) / 1024.0f);
    matrix.push_back(static_cast<float>(c * k));
  }
  for (int k = 0; k < half; ++k) {
    tree.push_back(static_cast<float>(half - k) / 1024.0f);
    matrix.push_back(static_cast<float>(c * k));
  }
  auto pairs = seriesOf(tree, matrix);

  // The data does what it is for: products within 4 ulps of t (in single
  // precision, 2^-37) of each edge.
  const double ulp = std::ldexp(1.0, -37);
  int nearUpper = 0, nearLower = 0;
  for (int i = 2; i <= pairs->NPAIR; ++i) {
    for (int j = 1; j < i; ++j) {
      const double P = (static_cast<double>(pairs->treeDist[i]) - pairs->treeDist[j]) *
                       (static_cast<double>(pairs->matrixDist[i]) - pairs->matrixDist[j]);
      nearUpper += std::fabs(P - kUpperEdge) <= 4 * ulp;
      nearLower += std::fabs(P - agreement::kLowerThreshold) <= 4 * ulp;
    }
  }
  EXPECT_GT(nearUpper, 20);
  EXPECT_GT(nearLower, 20);
  expectLikeReference(*pairs);
}

// Values that rule out the single-precision pass: a range above 2^31, a NaN
// (tied with everything), and ranges whose product reaches the overflow
// edge although no product does (so the overflow test runs and finds
// nothing): (2^64, 1.5 2^63) and (2^63, 1.5 2^64) give at most 0.75 2^128.
TEST_P(AgreementKernels, UnscreenableSeriesMatchTheReference) {
  auto wide = sample::realisticSeries(20, 3);
  wide->treeDist[17] = 3.0e19f;
  expectLikeReference(*wide);
  auto edge = sample::realisticSeries(20, 6);
  edge->treeDist[50] = 0x1p64f;
  edge->matrixDist[50] = 0x1.8p63f;
  edge->treeDist[51] = 0x1p63f;
  edge->matrixDist[51] = 0x1.8p64f;
  {
    const agreement::SeriesCopy copy(*edge);
    ASSERT_EQ(agreement::chooseMode(copy.series()), agreement::Mode::kExactWithOverflowTest);
  }
  expectLikeReference(*edge);
  auto nan = sample::realisticSeries(20, 4);
  nan->matrixDist[33] = std::nanf("");
  expectLikeReference(*nan);
}

INSTANTIATE_TEST_SUITE_P(Kernels, AgreementKernels, ::testing::ValuesIn(kFastEngines),
                         [](const auto& info) { return engineName(info); });

// ---- The sorted counting against the reference ---------------------------

// The sorted counting alone and the sorted kernel (which sorts from 700
// entries on) both give the reference's result.
void expectSortedLikeReference(const PairSeries& pairs) {
  const AgreementResult want = computeAgreementReference(pairs);
  expectSame(want, sortedAlone(pairs));
  expectSame(want, computeAgreementWith(AgreementKernel::kSorted, pairs));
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
// windows of every length meet, and a few above the sorted kernel's start.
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
  // declines, the kernel hands the series on.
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
// below the width): the kernel enumerates instead, and the sorted counting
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

// Where the sorted counting does not apply, it says so, and the sorted
// kernel still gives the reference's result.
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

// Past the sorted kernel's size, a product that overflows is still the
// run's fault.
TEST(AgreementSorted, OverflowAtFullSizeEndsTheRunWithM6104) {
  auto pairs = sample::realisticSeries(40, 13);  // 780 entries
  pairs->treeDist[1] = 0.0f;
  pairs->matrixDist[1] = 0.0f;
  pairs->treeDist[2] = 18631.0f * 0x1p52f;
  pairs->matrixDist[2] = 1801.0f * 0x1p51f;
  const testing::Ended ended = testing::runInProcess(
      "", [&] { computeAgreementWith(AgreementKernel::kSorted, *pairs); });
  ASSERT_TRUE(ended.status.has_value());
  EXPECT_EQ(testing::failureLine(ended.error), "M6104: MATH");
}

// Each mode of each kernel, called directly: screening, exact, and exact
// with the overflow test give the same counts on data where all three are
// allowed.
TEST(AgreementModes, EveryModeGivesTheSameCounts) {
  auto pairs = sample::realisticSeries(60, 5);
  const agreement::SeriesCopy copy(*pairs);
  const agreement::Series series = copy.series();
  ASSERT_EQ(agreement::chooseMode(series), agreement::Mode::kScreen);
  const agreement::Counts want = agreement::scalarKernel(series, agreement::Mode::kExact);
  for (AgreementKernel kernel : availableKernels()) {
    for (agreement::Mode mode : {agreement::Mode::kScreen, agreement::Mode::kExact,
                                 agreement::Mode::kExactWithOverflowTest}) {
      const agreement::Counts got = agreement::kernelFunction(kernel)(series, mode);
      EXPECT_EQ(got.concordant, want.concordant) << kernelName(kernel);
      EXPECT_EQ(got.discordant, want.discordant) << kernelName(kernel);
      EXPECT_FALSE(got.overflow);
    }
  }
}

TEST(AgreementModes, ModeFollowsTheEntries) {
  using agreement::Mode;
  auto modeOf = [](const PairSeries& pairs) {
    const agreement::SeriesCopy copy(pairs);
    return agreement::chooseMode(copy.series());
  };
  EXPECT_EQ(modeOf(*seriesOf({0.0f, 0x1p31f}, {-0x1p30f, 0x1p30f})), Mode::kScreen);
  EXPECT_EQ(modeOf(*seriesOf({0.0f, 0x1p32f}, {0.0f, 1.0f})), Mode::kExact);
  EXPECT_EQ(modeOf(*seriesOf({0.0f, 1.0f}, {-0x1p31f, 0x1p30f})), Mode::kExact);
  EXPECT_EQ(modeOf(*seriesOf({0.0f, std::nanf("")}, {0.0f, 1.0f})), Mode::kExact);
  EXPECT_EQ(modeOf(*seriesOf({0.0f, 0x1p64f}, {0.0f, 0x1p64f})), Mode::kExactWithOverflowTest);
  EXPECT_EQ(modeOf(*seriesOf({0.0f, INFINITY}, {0.0f, 0.0f})), Mode::kExactWithOverflowTest);
}

// ---- Overflow -------------------------------------------------------------

class AgreementOverflow : public ::testing::TestWithParam<AgreementKernel> {
 protected:
  void SetUp() override {
    if (!kernelSupported(GetParam())) GTEST_SKIP() << "not on this machine";
  }
  testing::Ended runOn(const PairSeries& pairs) {
    return testing::runInProcess("", [&] { computeAgreementWith(GetParam(), pairs); });
  }
};

// 40 entries of ordinary size and, at `where`, one pair of entries whose
// product is `tree` x `matrix` exactly (the others stay far below the edge).
std::unique_ptr<PairSeries> withProduct(float tree, float matrix, int where) {
  auto pairs = sample::realisticSeries(9, 1);  // 36 entries
  pairs->NPAIR = 40;
  for (int k = 37; k <= 40; ++k) {
    pairs->treeDist[k] = 1.0f;
    pairs->matrixDist[k] = 0.5f;
  }
  pairs->treeDist[where] = 0.0f;
  pairs->matrixDist[where] = 0.0f;
  pairs->treeDist[where + 1] = tree;
  pairs->matrixDist[where + 1] = matrix;
  return pairs;
}

TEST_P(AgreementOverflow, ProductAtTheEdgeEndsTheRunWithM6104) {
  // (2^25 - 1) 2^103 = 18631 x 1801 x 2^103: the float conversion rounds up
  // to 2^128. Concordant or discordant, it is the same fault.
  for (float matrix : {1801.0f * 0x1p51f, -1801.0f * 0x1p51f}) {
    for (int where : {1, 20, 39}) {
      const testing::Ended ended = runOn(*withProduct(18631.0f * 0x1p52f, matrix, where));
      ASSERT_TRUE(ended.status.has_value());
      EXPECT_EQ(*ended.status, 1);
      EXPECT_EQ(testing::failureLine(ended.error), "M6104: MATH");
      EXPECT_NE(ended.error.find("overflow"), std::string::npos);
      EXPECT_EQ(ended.output, "");
    }
  }
}

TEST_P(AgreementOverflow, LargestFloatProductDoesNotOverflow) {
  // (2^24 - 1) 2^104 = FLT_MAX: converts exactly.
  const testing::Ended ended = runOn(*withProduct(0xFFFFFFp+52f, 0x1p52f, 20));
  EXPECT_FALSE(ended.status.has_value());
  EXPECT_EQ(ended.error, "");
}

INSTANTIATE_TEST_SUITE_P(Kernels, AgreementOverflow, ::testing::ValuesIn(kAllKernels), nameOf);

// ---- Dispatch ---------------------------------------------------------------

TEST(AgreementDispatch, EnumerationKernelsOnlyScalarLast) {
  const auto kernels = availableKernels();
  ASSERT_FALSE(kernels.empty());
  EXPECT_EQ(std::count(kernels.begin(), kernels.end(), AgreementKernel::kSorted), 0);
  EXPECT_TRUE(kernelSupported(AgreementKernel::kSorted));
  EXPECT_EQ(kernels.back(), AgreementKernel::kScalar);
  EXPECT_EQ(activeAgreementKernel(), kernels.front());
}

TEST(AgreementDispatch, ForcingPicksTheKernelAndRefusesWhatTheMachineLacks) {
  const AgreementKernel original = activeAgreementKernel();
  for (AgreementKernel kernel : kAllKernels) {
    EXPECT_EQ(forceAgreementKernel(kernel), kernelSupported(kernel));
    if (kernelSupported(kernel)) {
      EXPECT_EQ(activeAgreementKernel(), kernel);
    }
  }
  ASSERT_TRUE(forceAgreementKernel(AgreementKernel::kScalar));
  auto pairs = sample::realisticSeries(12, 9);
  expectSame(computeAgreementReference(*pairs), computeAgreement(*pairs));
  forceAgreementKernel(original);
}

}  // namespace
}  // namespace treeagree
