#include "missing.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "agreement/agreement_kernels.h"
#include "engine/engine.h"
#include "rng.h"

namespace treeagree::stats {
namespace {

using engine::pairCount;
using engine::pairIndex;

struct Gapped {
  std::vector<float> single;
  std::vector<double> exact;
  std::vector<uint8_t> missing;
  SeriesWithGaps series() const { return {single, exact, missing}; }
};

// Values on a grid `step` apart (many ties, and with a step near 0.01
// many products in the band), a share of them missing.
Gapped gapped(uint32_t n, double step, int levels, double missingShare, std::mt19937_64& g) {
  Gapped s;
  std::uniform_int_distribution<int> level(0, levels);
  std::bernoulli_distribution gap(missingShare);
  for (uint64_t k = 0; k < pairCount(n); ++k) {
    const double v = level(g) * step;
    s.exact.push_back(v);
    s.single.push_back(static_cast<float>(v));
    s.missing.push_back(missingShare > 0 && gap(g));
    if (s.missing.back()) s.exact.back() = std::nan("");
  }
  if (missingShare == 0) s.missing.clear();
  return s;
}

bool sameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

// The literal definition: the complete pairs gathered under the
// permutation, every pair of pairs classed by its product, the methods
// from a MethodSide of the complete pairs alone.
CompleteCase literal(uint32_t n, const Gapped& tree, const Gapped& matrix,
                     const std::vector<Method>& methods, std::span<const uint32_t> permutation) {
  std::vector<float> t, m;
  std::vector<double> te, me;
  for (uint32_t i = 1; i < n; ++i) {
    for (uint32_t j = 0; j < i; ++j) {
      const uint64_t k = pairIndex(i, j);
      const uint64_t from = pairIndex(permutation[i], permutation[j]);
      if ((!tree.missing.empty() && tree.missing[k]) ||
          (!matrix.missing.empty() && matrix.missing[from])) {
        continue;
      }
      t.push_back(tree.single[k]);
      m.push_back(matrix.single[from]);
      te.push_back(tree.exact[k]);
      me.push_back(matrix.exact[from]);
    }
  }
  engine::PairCounts counts;
  for (std::size_t a = 0; a < t.size(); ++a) {
    for (std::size_t b = 0; b < a; ++b) {
      const double P = (static_cast<double>(t[a]) - t[b]) * (static_cast<double>(m[a]) - m[b]);
      counts.concordant += P >= agreement::kUpperEdge;
      counts.discordant += P < agreement::kLowerThreshold;
    }
  }
  CompleteCase out;
  out.pairs = t.size();
  out.counts = agreementFrom(counts, t.size());
  const MethodSide side(0, te, me);
  MethodScratch scratch;
  for (Method method : methods) out.exact.push_back(side.value(method, scratch));
  return out;
}

void expectSame(const CompleteCase& got, const CompleteCase& want, const std::string& what) {
  EXPECT_EQ(got.pairs, want.pairs) << what;
  EXPECT_EQ(got.counts.NPR, want.counts.NPR) << what;
  EXPECT_EQ(got.counts.NER, want.counts.NER) << what;
  EXPECT_EQ(std::bit_cast<uint32_t>(got.counts.GAMMA), std::bit_cast<uint32_t>(want.counts.GAMMA))
      << what;
  EXPECT_EQ(std::bit_cast<uint32_t>(got.counts.TAU), std::bit_cast<uint32_t>(want.counts.TAU))
      << what;
  ASSERT_EQ(got.exact.size(), want.exact.size()) << what;
  for (std::size_t m = 0; m < got.exact.size(); ++m) {
    EXPECT_TRUE(sameBits(got.exact[m], want.exact[m]))
        << what << " method " << m << ": " << got.exact[m] << " != " << want.exact[m];
  }
}

// The prepared side against the definition and against the recount of
// every permutation, bit for bit: gaps in the matrix (which move with its
// languages), in the tree's series (a --versus matrix), in both; steps at
// the band's scale; every pair missing.
TEST(CompleteSide, EqualsTheDefinitionUnderEveryPermutation) {
  const std::vector<Method> methods = {Method::kTauB, Method::kSpearman, Method::kPearson};
  struct Case {
    const char* name;
    uint32_t languages;
    double step;
    int levels;
    double treeMissing, matrixMissing;
  } cases[] = {
      {"matrix gaps, coarse", 12, 0.125, 12, 0, 0.2},
      {"tree gaps, coarse", 12, 0.125, 12, 0.25, 0},
      {"both, band scale", 14, 0.01, 30, 0.15, 0.3},
      {"both, fine band", 11, 0.0099, 4, 0.3, 0.3},
      {"mostly missing", 8, 0.5, 3, 0.5, 0.6},
      {"every matrix pair missing", 6, 1, 5, 0, 1},
      {"few languages", 3, 1, 2, 0, 0.4},
  };
  std::mt19937_64 g(20261225);
  for (const Case& c : cases) {
    const uint32_t n = c.languages;
    const Gapped tree = gapped(n, c.step, c.levels, c.treeMissing, g);
    const Gapped matrix = gapped(n, c.step * 1.5, c.levels, c.matrixMissing, g);
    const CompleteSide side(n, tree.series(), matrix.series(), true, methods);
    CompleteScratch scratch;
    std::vector<uint32_t> order(n);
    for (uint64_t k = 0; k <= 40; ++k) {
      if (k == 0) {
        std::iota(order.begin(), order.end(), 0u);
      } else {
        permutationFor(99, k, order);
      }
      const std::string what = std::string(c.name) + ", permutation " + std::to_string(k);
      const CompleteCase got = side.evaluate(scratch, k == 0 ? std::span<const uint32_t>{} : order);
      expectSame(got, literal(n, tree, matrix, methods, order), what);
      MethodScratch methodScratch;
      expectSame(got,
                 completeCase(n, tree.series(), matrix.series(), true, methods, methodScratch,
                              order),
                 what + " (recount)");
    }
  }
}

// Stand-ins too far below for single precision: each permutation is
// counted anew, with the same values.
TEST(CompleteSide, CountsAnewWhereNoStandInFits) {
  const uint32_t n = 7;
  std::mt19937_64 g(7);
  Gapped tree = gapped(n, 1, 20, 0, g);
  Gapped matrix = gapped(n, 1, 20, 0.3, g);
  // Matrix values near the bottom of the floats: no float lies far enough
  // below them.
  for (std::size_t k = 0; k < matrix.single.size(); ++k) {
    matrix.single[k] = -3e38f + static_cast<float>(k) * 1e32f;
    matrix.exact[k] = matrix.single[k];
  }
  // A tiny change in the tree puts the matrix's stand-in past the floats.
  tree.single[0] = 1e-42f;
  tree.single[1] = 0;
  tree.exact[0] = tree.single[0];
  tree.exact[1] = 0;
  const CompleteSide side(n, tree.series(), matrix.series(), true, {Method::kPearson});
  CompleteScratch scratch;
  std::vector<uint32_t> order(n);
  for (uint64_t k = 1; k <= 5; ++k) {
    permutationFor(3, k, order);
    expectSame(side.evaluate(scratch, order), literal(n, tree, matrix, {Method::kPearson}, order),
               "permutation " + std::to_string(k));
  }
}

// --languages over the complete pairs: every language's pairs of pairs (one
// of whose pairs holds it, both complete) classed one by one.
TEST(CompleteLanguageAgreement, EqualsTheDefinition) {
  std::mt19937_64 g(11);
  for (const double step : {0.25, 0.01}) {
    const uint32_t n = 10;
    const Gapped tree = gapped(n, step, 12, 0.2, g);
    const Gapped matrix = gapped(n, step * 1.5, 12, 0.25, g);
    std::vector<uint8_t> control(pairCount(n));
    std::bernoulli_distribution gap(0.1);
    for (uint8_t& c : control) c = gap(g);
    const std::vector<LanguageAgreement> got =
        completeLanguageAgreement(n, tree.series(), matrix.series(), control);
    ASSERT_EQ(got.size(), n);
    const auto complete = [&](uint64_t k) {
      return !tree.missing[k] && !matrix.missing[k] && !control[k];
    };
    for (const LanguageAgreement& a : got) {
      LanguageAgreement want;
      for (uint32_t i = 1; i < n; ++i) {
        for (uint32_t j = 0; j < i; ++j) {
          for (uint32_t x = 1; x < n; ++x) {
            for (uint32_t y = 0; y < x; ++y) {
              const uint64_t p = pairIndex(i, j), q = pairIndex(x, y);
              if (q >= p || !complete(p) || !complete(q)) continue;
              if (i != a.language && j != a.language && x != a.language && y != a.language) continue;
              const double P = (static_cast<double>(tree.single[p]) - tree.single[q]) *
                               (static_cast<double>(matrix.single[p]) - matrix.single[q]);
              ++want.pairsOfPairs;
              want.concordant += P >= agreement::kUpperEdge;
              want.discordant += P < agreement::kLowerThreshold;
            }
          }
        }
      }
      EXPECT_EQ(a.pairsOfPairs, want.pairsOfPairs) << "language " << a.language << " step " << step;
      EXPECT_EQ(a.concordant, want.concordant) << "language " << a.language << " step " << step;
      EXPECT_EQ(a.discordant, want.discordant) << "language " << a.language << " step " << step;
    }
    for (std::size_t k = 1; k < got.size(); ++k) {
      EXPECT_GE(got[k - 1].discordant, got[k].discordant);
    }
  }
}

}  // namespace
}  // namespace treeagree::stats
