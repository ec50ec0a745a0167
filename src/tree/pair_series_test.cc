/*
 * Checks the two pair-series builders against worked values and against each other. Tests on
 * BothBuilders run once per builder: each turns Newick text into an index with parse, or fills an
 * index by hand, lets build run the builder over a buffer of NaNs, and then checks entries by pair
 * number k. The expected sums depend on single-precision rounding, so they also pin the order of
 * the additions. The later tests feed random and regular trees to both builders and require equal
 * bits, so any reordering of a sum in one builder must be made in the other too.
 */
#include "tree/pair_series.h"
#include "tree/pair_series_reference.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "in_process.h"
#include "tree_fixtures.h"

namespace treeagree {
namespace {

using fixtures::languagesOf;
using fixtures::numberedNames;
using fixtures::treeInRecords;
using testing::failureLine;
using testing::runInProcess;

using Builder = void (*)(int32_t, const DistanceMatrix&, const TreeIndex&, PairSeries&);

// Comparing bits is stricter than comparing floats: 0.0 and -0.0 differ here, and a NaN equals
// another NaN of the same pattern.
uint32_t bitsOf(float value) { return std::bit_cast<uint32_t>(value); }

// Entry (i, j) is 1000 i + j, so a matrix distance names its pair.
std::unique_ptr<DistanceMatrix> numberedMatrix() {
  auto matrix = std::make_unique<DistanceMatrix>();
  for (int i = 0; i <= kMaxLanguages; ++i) {
    for (int j = 0; j <= kMaxLanguages; ++j) {
      // The largest entry is far below 2^24, so each value is exact in single precision and can be
      // compared with ==.
      matrix->entry[i][j] = static_cast<float>(1000 * i + j);
    }
  }
  return matrix;
}

// The index holds plain numbers and does not point into the language table; the table is kept
// because expectSameSeries takes NLANG from it.
struct Parsed {
  std::unique_ptr<LanguageTable> languages;
  std::unique_ptr<TreeIndex> index;
};

// A text that parseTree rejects ends the run, so callers pass only trees of at most 100 nodes
// whose lengths are finite.
Parsed parse(const std::vector<std::string>& names, const std::string& text) {
  Parsed p{languagesOf(names), std::make_unique<TreeIndex>()};
  parseTree(*treeInRecords(text), *p.languages, *p.index);
  return p;
}

// NPAIR is overwritten along with the arrays, so a builder has to reset it before counting.
std::unique_ptr<PairSeries> build(Builder builder, int32_t NLANG, const DistanceMatrix& matrix,
                                  const TreeIndex& index) {
  auto pairs = std::make_unique<PairSeries>();
  std::memset(pairs.get(), 0xFF, sizeof *pairs);  // NaN everywhere: unwritten entries show
  builder(NLANG, matrix, index, *pairs);
  return pairs;
}

class BothBuilders : public ::testing::TestWithParam<Builder> {};

INSTANTIATE_TEST_SUITE_P(PairSeries, BothBuilders,
                         ::testing::Values(&buildPairSeries, &buildPairSeriesReference),
                         [](const auto& info) {
                           // The index follows the order in Values above. A third builder would
                           // need a name of its own here, since test names within a suite must be
                           // unique.
                           return std::string(info.index == 0 ? "Fast" : "Reference");
                         });

TEST_P(BothBuilders, WorkedExample) {
  auto matrix = std::make_unique<DistanceMatrix>();
  std::memset(matrix.get(), 0, sizeof *matrix);
  // Only entries whose row is greater than their column are set, because a pair (I, J) has J < I.
  matrix->entry[2][1] = 0.30f;
  matrix->entry[3][1] = 0.50f;
  matrix->entry[3][2] = 0.60f;
  matrix->entry[4][1] = 0.55f;
  matrix->entry[4][2] = 0.70f;
  matrix->entry[4][3] = 0.60f;
  const auto p = parse({"A", "B", "C", "D"}, "((A:1.0,B:2.0):0.5,(C:1.0,D:3.0):1.0);");
  const auto pairs = build(GetParam(), 4, *matrix, *p.index);
  ASSERT_EQ(pairs->NPAIR, 6);
  const float matrixDist[] = {0, 0.30f, 0.50f, 0.60f, 0.55f, 0.70f, 0.60f};
  // Entry 4 is (4,1), D to A: leaves 3 + 1, then D's node 3 with 1.0 and A's node 2 with 0.5,
  // giving 5.5. The root is shared and adds nothing.
  const float treeDist[] = {0, 3.0f, 3.5f, 4.5f, 5.5f, 6.5f, 4.0f};
  for (int k = 1; k <= 6; ++k) {
    EXPECT_EQ(bitsOf(pairs->matrixDist[k]), bitsOf(matrixDist[k])) << k;
    EXPECT_EQ(bitsOf(pairs->treeDist[k]), bitsOf(treeDist[k])) << k;
  }
}

// 2^24 + 1 rounds back to 2^24 (ties to even), twice; adding the two 1.0
// terms first, or in double, would give 16777218.
TEST_P(BothBuilders, LeafBranchesAddedFirstAndEachSumRounded) {
  const auto p = parse({"A", "B"}, "(A:16777216,(B:1):1);");
  const auto pairs = build(GetParam(), 2, *numberedMatrix(), *p.index);
  ASSERT_EQ(pairs->NPAIR, 1);
  EXPECT_EQ(bitsOf(pairs->treeDist[1]), 0x4B800000u);  // 16777216
}

// From 2^24: I's unshared 1 and 2, root first, then J's 2 gives 16777220;
// J's first, or I's from the leaf up, would give 16777222.
TEST_P(BothBuilders, TailsAddedRootFirstIBeforeJ) {
  // Nodes are numbered by their "(": A lies under nodes 1 and 2, B under 1, 3 and 4, with lengths
  // 2, 1 and 2 for nodes 2, 3 and 4. The sum stays at 16777216 after the 1, a tie rounded to even,
  // then goes to 16777218 and 16777220.
  const auto p = parse({"A", "B"}, "((A:16777216):2,((B:0):2):1);");
  const auto pairs = build(GetParam(), 2, *numberedMatrix(), *p.index);
  EXPECT_EQ(bitsOf(pairs->treeDist[1]), 0x4B800002u);  // 16777220
}

// Pair (I, J) has number (I-1)(I-2)/2 + J: (5,1) is 4*3/2 + 1 = 7 and (100,1) is 99*98/2 + 1 =
// 4852. The zeroed index has no ancestors and no lengths, so every tree distance is 0.
TEST_P(BothBuilders, PairsNumberedRowByRow) {
  const auto matrix = numberedMatrix();
  auto index = std::make_unique<TreeIndex>();
  std::memset(index.get(), 0, sizeof *index);
  struct Case {
    int32_t NLANG;
    int32_t NPAIR;
    int32_t k;
    float pair;  // 1000 I + J of entry k
  };
  const Case cases[] = {
      {2, 1, 1, 2001},   {5, 10, 7, 5001},          {5, 10, 8, 5002},
      {5, 10, 10, 5004}, {100, 4950, 4950, 100099}, {100, 4950, 4852, 100001},
  };
  for (const Case& c : cases) {
    const auto pairs = build(GetParam(), c.NLANG, *matrix, *index);
    EXPECT_EQ(pairs->NPAIR, c.NPAIR);
    EXPECT_EQ(pairs->matrixDist[c.k], c.pair) << c.k;
    EXPECT_EQ(pairs->treeDist[c.k], 0.0f) << c.k;
    // The entry after the last pair must still hold the NaN from build, which shows that the
    // builder stopped at NPAIR.
    EXPECT_TRUE(std::isnan(pairs->treeDist[c.NPAIR + 1]));
  }
  // With fewer than two languages there is no pair, so NPAIR must become 0 and the first entries
  // stay unwritten.
  for (int32_t NLANG : {0, 1}) {
    const auto pairs = build(GetParam(), NLANG, *matrix, *index);
    EXPECT_EQ(pairs->NPAIR, 0);
    EXPECT_TRUE(std::isnan(pairs->matrixDist[1]));
    EXPECT_TRUE(std::isnan(pairs->treeDist[1]));
  }
}

// A language without a leaf has no ancestors: its distance to K is K's whole
// path to the root, the root's own length included; two of them are 0 apart.
TEST_P(BothBuilders, LanguagesWithoutLeavesMeasureToTheRoot) {
  // E and F have no leaf, so parseTree leaves their NANC and LEAFLEN at 0. All the lengths are
  // sums of powers of two, so the distances are exact and == is enough.
  const auto p = parse({"A", "B", "C", "D", "E", "F"}, "((A:1,B:2):0.5,(C:1,D:3):1):0.25;");
  const auto pairs = build(GetParam(), 6, *numberedMatrix(), *p.index);
  struct Case {
    int32_t k;
    float distance;
  };
  const Case cases[] = {
      {1, 3.0f},    // (2,1): the root length stays out
      {6, 4.0f},    // (4,3)
      {7, 1.75f},   // (5,1): 1 + 0.25 + 0.5
      {10, 4.25f},  // (5,4): 3 + 0.25 + 1
      {15, 0.0f},   // (6,5)
  };
  for (const Case& c : cases) EXPECT_EQ(pairs->treeDist[c.k], c.distance) << c.k;
}

TEST_P(BothBuilders, InfiniteSumIsOverflowFault) {
  // Each length, 3e38, still fits in single precision, so parse succeeds outside runInProcess;
  // only the sum 6e38 leaves the range.
  const std::string big = "300000000000000000000000000000000000000";
  const auto p = parse({"A", "B"}, "(A:" + big + ",B:" + big + ");");
  const auto matrix = numberedMatrix();
  auto pairs = std::make_unique<PairSeries>();
  auto ended = runInProcess("", [&] { GetParam()(2, *matrix, *p.index, *pairs); });
  EXPECT_EQ(ended.status, 1);
  EXPECT_EQ(failureLine(ended.error), "M6104: MATH");
  EXPECT_EQ(ended.output, "");
}

// The reference takes "shared" literally: a node anywhere in the other list,
// whatever its place there.
TEST(BuildPairSeriesReference, SharedMeansAnywhereInTheOtherList) {
  // Language 1 lists node 2 and language 2 lists nodes 1 and 2, so node 2 stands at different
  // depths, which parseTree cannot produce. Only node 1 is unshared, giving 4; comparing place by
  // place would count 4 + 8 + 8 = 20.
  auto index = std::make_unique<TreeIndex>();
  std::memset(index.get(), 0, sizeof *index);
  index->NANC[1] = 1;
  index->ANC[1][1] = 2;
  index->NANC[2] = 2;
  index->ANC[2][1] = 1;
  index->ANC[2][2] = 2;
  index->NODELEN[1] = 4.0f;
  index->NODELEN[2] = 8.0f;
  const auto pairs = build(&buildPairSeriesReference, 2, *numberedMatrix(), *index);
  EXPECT_EQ(pairs->treeDist[1], 4.0f);
}

// Random Newick text over up to 100 languages, with unknown and repeated
// leaves, missing languages, lengths of mixed magnitude (so that the order
// of the additions shows in the last bits), and now and then a stray ")"
// that closes a node early or closes nothing.
class RandomTree {
 public:
  explicit RandomTree(uint32_t seed) : rng_(seed) {}

  int32_t NLANG = 0;

  std::string text() {
    // Drawn before subtree, because leaf picks its languages from 1 to NLANG. The value describes
    // the latest text until the next call.
    NLANG = static_cast<int32_t>(below(101));
    nodes_ = 0;
    text_.clear();
    subtree(0);
    return text_.append(";");
  }

 private:
  // The standard fixes the output of mt19937 but not that of its distributions, so the plain
  // remainder gives the same trees on every platform. n must not be 0.
  uint32_t below(uint32_t n) { return static_cast<uint32_t>(rng_() % n); }

  void digits(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) text_.push_back(static_cast<char>('0' + below(10)));
  }

  // Every form stays below 10^8, so no path sum comes near overflow, which would end the run. The
  // empty form is read as 0.
  void length() {
    switch (below(5)) {
      case 0:
        digits(1 + below(8));
        break;
      case 1:
        text_.append("0.");
        digits(1 + below(7));
        break;
      case 2:
        digits(1 + below(7));
        text_.append(".");
        digits(1 + below(4));
        break;
      case 3:
        text_.append(".");
        digits(1 + below(3));
        break;
      default:
        break;  // empty
    }
  }

  void leaf() {
    // The NLANG test also keeps below(0), a division by zero, from being reached.
    if (below(12) == 0 || NLANG == 0) {
      text_.append("Q");
    } else {
      // A language may be drawn again. parseTree then overwrites its NANC and only the first NANC
      // ancestors, so older entries can remain beyond them and a builder must not read past NANC.
      text_.append(fixtures::languageName(1 + static_cast<int>(below(NLANG))));
    }
    text_.append(":");
    length();
  }

  void subtree(int depth) {
    // The cap of 100 counts every "(", as the parser's node limit does, so no text is refused. At
    // depth 0 nothing is open yet, so the outermost element is always a node.
    if (nodes_ >= 100 || (depth > 0 && below(3) == 0) || depth > 60) return leaf();
    ++nodes_;
    text_.append("(");
    const uint32_t children = 1 + below(4);
    for (uint32_t i = 0; i < children; ++i) {
      if (i > 0) text_.append(",");
      subtree(depth + 1);
      // The stray ")" closes the innermost open node, so later siblings land one level higher. The
      // node's own ")" then closes its parent, or nothing at depth 0, where its length is dropped.
      if (below(40) == 0) {
        text_.append("):");
        length();
      }
    }
    text_.append(")");
    // Below the root the ":" is required: parseTree skips the character after a ")" unexamined, so
    // without it a following "," or ")" would be lost. The root may go without, since ";" directly
    // after ")" ends the parse.
    if (depth > 0 || below(2) == 0) {
      text_.append(":");
      length();
    }
  }

  std::mt19937 rng_;
  int nodes_ = 0;
  std::string text_;
};

void expectSameSeries(const std::vector<std::string>& names, const std::string& text) {
  const auto p = parse(names, text);
  const auto matrix = numberedMatrix();
  const int32_t NLANG = p.languages->NLANG;
  const auto fast = build(&buildPairSeries, NLANG, *matrix, *p.index);
  const auto reference = build(&buildPairSeriesReference, NLANG, *matrix, *p.index);
  // Equal counts come first, so the loop reads only entries that both builders wrote.
  ASSERT_EQ(fast->NPAIR, reference->NPAIR);
  for (int32_t k = 1; k <= fast->NPAIR; ++k) {
    ASSERT_EQ(bitsOf(fast->treeDist[k]), bitsOf(reference->treeDist[k]))
        << "k=" << k << " " << text;
    ASSERT_EQ(bitsOf(fast->matrixDist[k]), bitsOf(reference->matrixDist[k])) << "k=" << k;
  }
}

TEST(BuildPairSeries, BitIdenticalToReferenceOnRandomTrees) {
  RandomTree random(20240611);
  for (int i = 0; i < 200; ++i) {
    // text() must run before NLANG is read, since it sets NLANG for this tree.
    const std::string text = random.text();
    expectSameSeries(numberedNames(random.NLANG), text);
    // A failed ASSERT returns only from expectSameSeries, so the loop has to stop itself at the
    // first differing tree.
    if (HasFatalFailure()) return;
  }
}

TEST(BuildPairSeries, BitIdenticalToReferenceOnCaterpillarAndBalancedTrees) {
  const auto names = numberedNames(100);
  // None of these decimals has an exact binary form, so the lengths are already rounded when
  // stored.
  for (const char* length : {"0.1", "1234567.3", "0.0123"}) {
    expectSameSeries(names, fixtures::caterpillarTree(1, 100, length));
    expectSameSeries(names, fixtures::balancedTree(1, 100, length));
    expectSameSeries(names, fixtures::caterpillarTree(3, 98, length));
    expectSameSeries(names, fixtures::balancedTree(2, 77, length));
  }
}

}  // namespace
}  // namespace treeagree
