#include "output.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace treeagree::stats {
namespace {

RunHeader header(uint64_t languages, uint64_t permutations) {
  RunHeader h;
  h.matrix = "m.csv";
  h.tree = "t.nwk";
  h.languages = languages;
  h.pairs = languages * (languages - 1) / 2;
  h.permutations = permutations;
  h.seed = 7;
  return h;
}

TreeRow row(std::size_t index, int64_t npr, int64_t ner, uint64_t languages) {
  TreeRow r;
  r.index = index;
  r.languages = languages;
  r.observed = agreementFrom({npr - ner, ner, false}, languages * (languages - 1) / 2);
  return r;
}

// 5000 languages: counts of 14 digits, which columns 14 wide ran together.
TEST(Output, FourDecimalsAreDefinedForAnyDouble) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.71428573131561279, "0.7143"}, {-0.5, "-0.5000"}, {-0.00004, "0.0000"},
      {1.0, "1.0000"},                 {0x1p70, "1180591620717411303424.0000"},
      {-1e300 * 1e10, "-inf"},         {std::nan(""), "nan"},
  };
  for (const auto& c : cases) EXPECT_EQ(fourDecimals(c.value), c.text) << c.value;
}

TEST(Output, TableColumnsStaySeparatedAtAnyCount) {
  OutputWriter w(Format::kTable, header(5000, 0));
  w.begin();
  const std::string line = w.row(row(1, 78023942091524, 39090780543698, 5000));
  EXPECT_NE(line.find(" 78023942091524 39090780543698 "), std::string::npos) << line;
  // 20000 permutations: p = 1/20001 takes 11 characters of a 10-wide column.
  OutputWriter p(Format::kTable, header(100, 20000));
  p.begin();
  TreeRow r = row(1, 12199515, 54742, 100);
  r.pGamma = r.pTau = 1.0 / 20001;
  const std::string withP = p.row(r);
  EXPECT_NE(withP.find("0.9870 4.99975e-05 4.99975e-05"), std::string::npos) << withP;
}

// NPR = 0: GAMMA has no value; it is never shown as 0.
TEST(Output, UndefinedStatisticsAreMissingValuesInEveryFormat) {
  TreeRow tied = row(1, 0, 0, 4);
  tied.pGamma = 1.0;
  tied.pTau = 1.0;
  OutputWriter table(Format::kTable, header(4, 9));
  table.begin();
  EXPECT_EQ(table.row(tied),
            "     1                               0             0        -   0.0000         -"
            "         1\n");
  OutputWriter tsv(Format::kTsv, header(4, 9));
  tsv.begin();
  EXPECT_EQ(tsv.row(tied), "1\t\t0\t0\tNA\t0\tNA\t1\t4\t7\tgreater\n");
  OutputWriter json(Format::kJson, header(4, 9));
  json.begin();
  json.row(tied);
  const auto j = nlohmann::json::parse(json.end());
  EXPECT_TRUE(j["trees"][0]["GAMMA"].is_null());
  EXPECT_TRUE(j["trees"][0]["p_GAMMA"].is_null());
  EXPECT_EQ(j["trees"][0]["TAU"], 0.0);
  EXPECT_TRUE(j["summary"]["GAMMA"]["mean"].is_null());
  EXPECT_EQ(j["summary"]["GAMMA"]["undefined"], 1);
}

// The same keys with and without permutations; a tree's GAMMA reads back
// equal to the mean and median of a summary over it alone; nothing of the
// document before its end.
// The --null file's head: the seed and alternative as given, NA for both
// without permutations, a column a method in its order.
TEST(Output, NullFileHeadTellsTheSeedAndAlternative) {
  // The head after the program's name and version.
  const auto afterVersion = [](const std::string& head) {
    EXPECT_EQ(head.rfind("# treeagree-stats ", 0), 0u) << head;
    return head.substr(std::min(head.size(), head.find(" seed=")));
  };
  RunHeader h = header(4, 99);
  EXPECT_EQ(afterVersion(nullFileHead(h)),
            " seed=7 alternative=greater\ntree\tpermutation\tGAMMA\tTAU\n");
  h.seed = UINT64_MAX;
  h.alternative = Alternative::kTwoSided;
  h.methods = {Method::kPearson, Method::kGamma};
  EXPECT_EQ(afterVersion(nullFileHead(h)),
            " seed=18446744073709551615 alternative=two-sided\ntree\tpermutation\tPEARSON\tGAMMA\n");
  EXPECT_EQ(afterVersion(nullFileHead(header(4, 0))),
            " seed=NA alternative=NA\ntree\tpermutation\tGAMMA\tTAU\n");
}

TEST(Output, JsonIsOneWholeDocumentWithTheSameKeys) {
  for (uint64_t permutations : {0, 99}) {
    OutputWriter w(Format::kJson, header(12, permutations));
    EXPECT_EQ(w.begin(), "");
    TreeRow r = row(3, 2126, 1117, 12);
    if (permutations > 0) r.pGamma = r.pTau = 0.5;
    EXPECT_EQ(w.row(r), "");
    const auto j = nlohmann::json::parse(w.end());
    for (const char* key : {"seed", "alternative"}) {
      EXPECT_TRUE(j.contains(key));
      EXPECT_EQ(j[key].is_null(), permutations == 0) << key;
    }
    for (const char* key : {"p_GAMMA", "p_TAU"}) {
      EXPECT_TRUE(j["trees"][0].contains(key));
      EXPECT_EQ(j["trees"][0][key].is_null(), permutations == 0) << key;
    }
    const double gamma = j["trees"][0]["GAMMA"];
    EXPECT_EQ(gamma, static_cast<double>(r.observed.GAMMA));
    EXPECT_EQ(j["summary"]["GAMMA"]["mean"], gamma);
    EXPECT_EQ(j["summary"]["GAMMA"]["median"], gamma);
    EXPECT_EQ(j["summary"]["GAMMA"]["q2_5"], gamma);
    EXPECT_EQ(j["summary"]["GAMMA"]["q97_5"], gamma);
  }
}

}  // namespace
}  // namespace treeagree::stats
