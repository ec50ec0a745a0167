#include "methods.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "engine/engine.h"
#include "rng.h"

namespace treeagree::stats {
namespace {

using engine::pairCount;
using engine::pairIndex;

// ------------------------------------------------ the literal definitions

// r = sum((x - mean x)(y - mean y)) / sqrt(sum((x - mean x)^2) sum((y - mean y)^2)),
// in long double, one pair after the other.
double pearsonByDefinition(const std::vector<double>& x, const std::vector<double>& y) {
  long double mx = 0, my = 0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    mx += x[k];
    my += y[k];
  }
  mx /= x.size();
  my /= y.size();
  long double sxy = 0, sxx = 0, syy = 0;
  for (std::size_t k = 0; k < x.size(); ++k) {
    sxy += (x[k] - mx) * (y[k] - my);
    sxx += (x[k] - mx) * (x[k] - mx);
    syy += (y[k] - my) * (y[k] - my);
  }
  return static_cast<double>(sxy / std::sqrt(sxx * syy));
}

// The rank of a value: 1 + the values below it + half the others equal to it.
std::vector<double> ranksByDefinition(const std::vector<double>& x) {
  std::vector<double> r(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    double below = 0, equal = 0;
    for (double v : x) {
      below += v < x[k];
      equal += v == x[k];
    }
    r[k] = 1 + below + (equal - 1) / 2;
  }
  return r;
}

double spearmanByDefinition(const std::vector<double>& x, const std::vector<double>& y) {
  return pearsonByDefinition(ranksByDefinition(x), ranksByDefinition(y));
}

// Every pair of pairs: sign(dx) sign(dy) summed, over sqrt of the pairs of
// pairs untied in x times those untied in y (R's cor(method = "kendall")).
double tauBByDefinition(const std::vector<double>& x, const std::vector<double>& y) {
  int64_t s = 0, nx = 0, ny = 0;
  for (std::size_t a = 0; a < x.size(); ++a) {
    for (std::size_t b = 0; b < a; ++b) {
      const int sx = (x[a] > x[b]) - (x[a] < x[b]);
      const int sy = (y[a] > y[b]) - (y[a] < y[b]);
      s += sx * sy;
      nx += sx != 0;
      ny += sy != 0;
    }
  }
  return static_cast<double>(s) / std::sqrt(static_cast<double>(nx) * static_cast<double>(ny));
}

// The matrix series with the tree's language i given the matrix's
// language perm[i].
std::vector<double> permuted(const std::vector<double>& m, const std::vector<uint32_t>& perm,
                             uint32_t n) {
  std::vector<double> out(m.size());
  for (uint32_t i = 1; i < n; ++i) {
    for (uint32_t j = 0; j < i; ++j) out[pairIndex(i, j)] = m[pairIndex(perm[i], perm[j])];
  }
  return out;
}

bool near(double a, double b, double relative) {
  return std::fabs(a - b) <= relative * std::max(std::fabs(a), std::fabs(b));
}

// Series with the ties real data has: a few distinct tree values (an
// ultrametric tree), matrix values on a coarse grid, and continuous ones.
std::vector<double> series(std::mt19937_64& g, std::size_t size, int kind) {
  std::vector<double> v(size);
  for (double& x : v) {
    switch (kind) {
      case 0:
        x = static_cast<double>(g() % 5) * 0.25;
        break;
      case 1:
        x = static_cast<double>(g() % 101) / 100.0;
        break;
      default:
        x = std::uniform_real_distribution<double>(0, 3)(g);
    }
  }
  return v;
}

// ------------------------------------------------------------------ tests

TEST(Methods, EqualTheirDefinitionsForEveryPermutation) {
  std::mt19937_64 g(19);
  for (int round = 0; round < 60; ++round) {
    const auto n = static_cast<uint32_t>(2 + g() % 30);
    const std::size_t pairs = pairCount(n);
    const std::vector<double> t = series(g, pairs, static_cast<int>(g() % 3));
    const std::vector<double> m = series(g, pairs, static_cast<int>(g() % 3));
    const MethodSide side(n, t, m);
    MethodScratch scratch;
    std::vector<uint32_t> order(n);
    for (uint64_t k = 0; k < 4; ++k) {
      if (k > 0) permutationFor(kDefaultSeed, k, order);
      const std::vector<double> mk = k == 0 ? m : permuted(m, order, n);
      const std::span<const uint32_t> perm = k == 0 ? std::span<const uint32_t>{} : order;
      const double tauB = tauBByDefinition(t, mk);
      const double rho = spearmanByDefinition(t, mk);
      const double r = pearsonByDefinition(t, mk);
      const std::string at = "n " + std::to_string(n) + " permutation " + std::to_string(k);
      if (std::isnan(tauB)) {
        EXPECT_TRUE(std::isnan(side.tauB(scratch, perm))) << at;
      } else {
        EXPECT_EQ(side.tauB(scratch, perm), tauB) << at;
      }
      if (std::isnan(r)) {
        EXPECT_TRUE(std::isnan(side.pearson(perm))) << at;
        EXPECT_TRUE(std::isnan(side.spearman(perm))) << at;
        continue;
      }
      EXPECT_TRUE(near(side.pearson(perm), r, 1e-13)) << at << ": " << side.pearson(perm) << " " << r;
      EXPECT_TRUE(near(side.spearman(perm), rho, 1e-13)) << at;
    }
  }
}

TEST(Methods, KendallCountsOfASmallCase) {
  // Four pairs (three languages): tree 1 1 2, matrix 3 1 2.
  // Pairs of pairs: (0,1) tied in the tree; (0,2) 1<2, 3>2 discordant;
  // (1,2) 1<2, 1<2 concordant.
  const std::vector<double> t{1, 1, 2}, m{3, 1, 2};
  const MethodSide side(3, t, m);
  MethodScratch scratch;
  const MethodSide::KendallCounts c = side.kendallCounts(scratch);
  EXPECT_EQ(c.concordant, 1);
  EXPECT_EQ(c.discordant, 1);
  EXPECT_EQ(c.treeTies, 1);
  EXPECT_EQ(c.matrixTies, 0);
  EXPECT_EQ(c.pairsOfPairs, 3);
  EXPECT_EQ(side.tauB(scratch), 0.0);
}

TEST(Methods, UndefinedWhereASeriesDoesNotVaryAndBoundedByOne) {
  const std::vector<double> flat(6, 2.0), rising{1, 2, 3, 4, 5, 6};
  MethodScratch scratch;
  const MethodSide undefined(4, flat, rising);
  EXPECT_TRUE(std::isnan(undefined.pearson()));
  EXPECT_TRUE(std::isnan(undefined.spearman()));
  EXPECT_TRUE(std::isnan(undefined.tauB(scratch)));
  // A monotone function of the tree: every rank statistic is exactly 1.
  std::vector<double> squares;
  for (double x : rising) squares.push_back(x * x * 0.1);
  const MethodSide monotone(4, rising, squares);
  EXPECT_EQ(monotone.spearman(), 1.0);
  EXPECT_EQ(monotone.tauB(scratch), 1.0);
  const MethodSide same(4, squares, squares);
  EXPECT_LE(same.pearson(), 1.0);
  EXPECT_TRUE(near(same.pearson(), 1.0, 1e-15));
}

TEST(Methods, AverageRanksAsR) {
  EXPECT_EQ(averageRanks(std::vector<double>{3, 1, 3, 2, 3}),
            (std::vector<double>{4, 1, 4, 2, 4}));
  EXPECT_EQ(averageRanks(std::vector<double>{0.0, -0.0, 1}), (std::vector<double>{1.5, 1.5, 3}));
}

TEST(Methods, CompensatedSumKeepsWhatPlainAdditionLoses) {
  CompensatedSum s;
  for (double x : {1e16, 1.0, -1e16, 1.0}) s.add(x);
  EXPECT_EQ(s.value(), 2.0);
}

TEST(Methods, NamesAndLists) {
  std::string why;
  EXPECT_EQ(parseMethods("gamma,tau-a", why), (std::vector<Method>{Method::kGamma, Method::kTauA}));
  EXPECT_EQ(parseMethods("pearson,tau-b,spearman", why),
            (std::vector<Method>{Method::kPearson, Method::kTauB, Method::kSpearman}));
  for (const char* bad : {"", "kendall", "gamma,", "gamma,gamma", "Pearson"}) {
    EXPECT_FALSE(parseMethods(bad, why)) << bad;
    EXPECT_FALSE(why.empty());
  }
  EXPECT_EQ(methodColumn(Method::kTauA), "TAU");
  EXPECT_EQ(methodColumn(Method::kTauB), "TAU_B");
  EXPECT_EQ(methodName(Method::kSpearman), "spearman");
}

}  // namespace
}  // namespace treeagree::stats
