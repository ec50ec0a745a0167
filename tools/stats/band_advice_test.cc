#include "band_advice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "inputs.h"
#include "readers/newick.h"
#include "readers/scale.h"

namespace treeagree::stats {
namespace {

// The pairs of pairs rounding orders, counted one by one: every two entries
// of equal exact value that the engine's literal loop does not tie.
int64_t orderedOneByOne(const std::vector<double>& exact, const std::vector<float>& tree,
                        const std::vector<float>& matrix) {
  int64_t count = 0;
  for (std::size_t i = 1; i < exact.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (exact[i] != exact[j]) continue;
      const float t[] = {tree[j], tree[i]}, m[] = {matrix[j], matrix[i]};
      const PairCounts c = engine::enumerate(t, m, true);
      count += c.concordant + c.discordant;
    }
  }
  return count;
}

TEST(BandAdvice, OrderedByRoundingCountsWithinGroupsOfEverySize) {
  // Exact path lengths of a few values far apart (the groups an ultrametric
  // tree gives, of a few entries to thousands), their single-precision sums
  // a few units in the last place off, and matrix values large enough that
  // such a difference times a change of them leaves the band, or not.
  std::mt19937_64 g(16);
  for (uint32_t languages : {5u, 12u, 40u, 90u}) {
    for (int values : {1, 3, 20}) {
      const std::size_t pairs = pairCount(languages);
      std::vector<double> exact(pairs);
      std::vector<float> tree(pairs), matrix(pairs);
      for (std::size_t k = 0; k < pairs; ++k) {
        exact[k] = 1000.0 * static_cast<double>(1 + g() % static_cast<uint64_t>(values));
        float t = static_cast<float>(exact[k]);
        for (uint64_t step = g() % 4; step > 0; --step) t = std::nextafter(t, 1e30f);
        tree[k] = t;
        matrix[k] = static_cast<float>(g() % 100) * (g() % 2 == 0 ? 1.0f : 1000.0f);
      }
      CountScratch scratch;
      EXPECT_EQ(orderedByRounding(exact, tree, matrix, scratch),
                orderedOneByOne(exact, tree, matrix))
          << languages << " languages, " << values << " values";
    }
  }
}

TEST(BandAdvice, ScaledBranchesAreTheBranchesOfTheScaledTree) {
  // What a rerun with --scale-tree computes: the tree scaled, then its
  // branches read; the advice shifts the branches it has.
  const readers::SourceText matrixSource(
      "m.csv", ",a,b,c,d\na,0,1,2,3\nb,1,0,4,5\nc,2,4,0,6\nd,3,5,6,0\n");
  const readers::Matrix matrix = readers::readMatrix(matrixSource, readers::MatrixFormat::kCsv);
  const readers::SourceText treeSource(
      "t.nwk", "((a:0.0010893263,b:0.001):0.0053391957,(c:0,d:1.5E-7):12.25):0.5;");
  const readers::Tree tree = readers::readNewick(treeSource);
  readers::Diagnostics d;
  const std::optional<TreeBranches> branches =
      treeBranches(matrixSource, treeSource, tree, matrix, d);
  ASSERT_TRUE(branches);
  for (int64_t power : {-3, 1, 2, 4, 30}) {
    readers::Tree scaled = tree;
    readers::scaleTree(scaled, power);
    const std::optional<TreeBranches> rerun =
        treeBranches(matrixSource, treeSource, scaled, matrix, d);
    const std::optional<TreeBranches> shifted = scaledBranches(*branches, power);
    ASSERT_TRUE(rerun && shifted) << power;
    EXPECT_EQ(shifted->nodeLength, rerun->nodeLength) << power;
    EXPECT_EQ(shifted->leafLength, rerun->leafLength) << power;
    EXPECT_EQ(*treeDistances(*shifted), *treeDistances(*rerun)) << power;
  }
  // 12.25 times 10^37 reaches 1E38, which a rerun refuses.
  EXPECT_FALSE(scaledBranches(*branches, 37));
  EXPECT_FALSE(d.hasErrors());
}

}  // namespace
}  // namespace treeagree::stats
