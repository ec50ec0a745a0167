#include "agreement/agreement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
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

constexpr AgreementKernel kAllKernels[] = {AgreementKernel::kScalar, AgreementKernel::kSse2,
                                           AgreementKernel::kAvx2, AgreementKernel::kAvx512};

// The reference and every enumeration kernel; the sorted count runs the
// same suites in lib/engine/sorted_count_test.cc.
constexpr Engine kFastEngines[] = {
    kernelEngine<AgreementKernel::kScalar>("scalar"),
    kernelEngine<AgreementKernel::kSse2>("sse2"),
    kernelEngine<AgreementKernel::kAvx2>("avx2"),
    kernelEngine<AgreementKernel::kAvx512>("avx512"),
};
constexpr Engine kAllEngines[] = {
    {"reference", &computeAgreementReference, &always},
    kFastEngines[0],
    kFastEngines[1],
    kFastEngines[2],
    kFastEngines[3],
};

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

TEST_P(AgreementEdges, ClassAtEachEdgeIsTheDefinedOne) {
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
    // enough for computeAgreementSorted to sort rather than enumerate.
    auto two = seriesOf({f32(c.tree1), f32(c.tree2)}, {f32(c.matrix1), f32(c.matrix2)});
    const AgreementResult alone = run(*two);
    EXPECT_EQ(alone.NPR, npr);
    EXPECT_EQ(alone.NER, ner);
    for (int copies : {40, 400}) {
      std::vector<float> tree, matrix;
      for (int k = 0; k < copies; ++k) {
        tree.insert(tree.end(), {f32(c.tree1), f32(c.tree2)});
        matrix.insert(matrix.end(), {f32(c.matrix1), f32(c.matrix2)});
      }
      const AgreementResult many = run(*seriesOf(tree, matrix));
      EXPECT_EQ(many.NPR, copies * copies * npr);
      EXPECT_EQ(many.NER, copies * copies * ner);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, AgreementEdges, ::testing::ValuesIn(kAllEngines),
                         engineName);

// ---- The cases of the definition -----------------------------------------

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

// The entries 1, 2, ..., n against themselves (every pair of pairs
// concordant) and against n, ..., 1 (every one discordant).
struct MonotoneSeries {
  std::unique_ptr<PairSeries> same, opposite;
};

MonotoneSeries monotoneSeries(int n) {
  std::vector<float> up(n), down(n);
  for (int k = 0; k < n; ++k) {
    up[k] = static_cast<float>(k + 1);
    down[k] = static_cast<float>(n - k);
  }
  return {seriesOf(up, up), seriesOf(down, up)};
}

// All `pairsOfPairs` pairs of pairs classed, all alike.
void expectAllClassed(const AgreementResult& r, int32_t pairsOfPairs, bool discordant) {
  EXPECT_EQ(r.NPR, pairsOfPairs);
  EXPECT_EQ(r.NER, discordant ? pairsOfPairs : 0);
  EXPECT_EQ(r.GAMMA, discordant ? -1.0f : 1.0f);
  EXPECT_EQ(r.TAU, discordant ? -1.0f : 1.0f);
}

// At the largest size: 4950 entries, 12,248,775 pairs of pairs.
TEST_P(AgreementCases, MonotoneSeriesGiveOneOrMinusOneAtFullSize) {
  const MonotoneSeries series = monotoneSeries(4950);
  expectAllClassed(run(*series.same), 12248775, false);
  expectAllClassed(run(*series.opposite), 12248775, true);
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
                         engineName);

// ---- Every kernel against the reference ----------------------------------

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

// A run's series are read in place, with the entries after them that the
// last chunk of a row reaches: whatever those hold counts nowhere.
TEST_P(AgreementKernels, EntriesAfterTheSeriesCountNowhere) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> hundredths(0, 150);
  const float junk[] = {std::nanf(""), std::numeric_limits<float>::infinity(), 3.0e38f, -3.0e38f,
                        1.0e-4f};
  for (int n : {2, 9, 16, 17, 40, 333}) {
    std::vector<float> tree(n), matrix(n);
    for (int k = 0; k < n; ++k) {
      tree[k] = static_cast<float>(hundredths(rng) / 10.0);
      matrix[k] = static_cast<float>(hundredths(rng) / 100.0);
    }
    auto pairs = seriesOf(tree, matrix);
    for (int k = n + 1; k <= n + 2 * agreement::kPadding; ++k) {
      pairs->treeDist[k] = junk[k % 5];
      pairs->matrixDist[k] = junk[(k + 2) % 5];
    }
    SCOPED_TRACE(n);
    expectLikeReference(*pairs);
  }
}

// A series that fills its arrays has no entries after it to read: the
// kernels count it from a padded copy. 10,000 entries, 49,995,000 pairs of
// pairs (more than a run can have; the ratios are 1 and -1 all the same).
TEST_P(AgreementKernels, SeriesThatFillTheArraysCountFromACopy) {
  const MonotoneSeries series = monotoneSeries(kMaxPairs);
  expectAllClassed(run(*series.same), 49995000, false);
  expectAllClassed(run(*series.opposite), 49995000, true);
}

INSTANTIATE_TEST_SUITE_P(Kernels, AgreementKernels, ::testing::ValuesIn(kFastEngines),
                         engineName);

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

INSTANTIATE_TEST_SUITE_P(Kernels, AgreementOverflow, ::testing::ValuesIn(kAllEngines),
                         engineName);

// ---- Dispatch ---------------------------------------------------------------

TEST(AgreementDispatch, FastestFirstScalarLast) {
  const auto kernels = availableKernels();
  ASSERT_FALSE(kernels.empty());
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
}  // namespace treeagree::engines
