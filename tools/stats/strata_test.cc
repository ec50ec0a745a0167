/*
 * Checks both halves of restricted permutation: that permutationWithin keeps languages inside
 * their groups, and that readStrata builds those groups from text or says why it cannot. The
 * reading tests go through one helper, which fixes the matrix's languages and hands back the
 * messages beside the groups.
 */
#include "strata.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "rng.h"

namespace treeagree::stats {
namespace {

// With a single group holding all places, the restricted shuffle must equal the free one for the
// same seed and permutation number, element by element.
TEST(Strata, OneGroupOfEveryPlaceIsTheUnrestrictedPermutation) {
  std::vector<uint32_t> all(9), within(9), free(9);
  for (uint32_t k = 0; k < 9; ++k) all[k] = k;
  const std::vector<std::vector<uint32_t>> one{all};
  for (uint64_t k = 1; k <= 50; ++k) {
    permutationFor(kDefaultSeed, k, free);
    permutationWithin(kDefaultSeed, k, one, within);
    EXPECT_EQ(within, free) << k;
  }
}

TEST(Strata, LanguagesMoveOnlyWithinTheirGroups) {
  const std::vector<std::vector<uint32_t>> groups{{0, 3, 4}, {1}, {2, 5, 6, 7}};
  std::vector<uint32_t> order(8);
  // An order that left all places alone would pass the membership check below, so the test also
  // asks that something moved at least once.
  bool moved = false;
  for (uint64_t k = 1; k <= 200; ++k) {
    permutationWithin(7, k, groups, order);
    for (const auto& group : groups) {
      for (uint32_t place : group) {
        // For the group {1} this means place 1 must stay where it is.
        EXPECT_TRUE(std::find(group.begin(), group.end(), order[place]) != group.end());
        moved |= order[place] != place;
      }
    }
  }
  EXPECT_TRUE(moved);
}

// Reads `text` against four fixed languages, one with a space in its name, and overwrites
// `messages` with what was reported.
std::optional<std::vector<std::vector<uint32_t>>> read(const std::string& text, bool prune,
                                                       std::string& messages,
                                                       uint64_t permutations = 9) {
  const readers::SourceText source("s.tsv", text);
  readers::Diagnostics d;
  auto groups = readStrata(source, {"A", "B", "C", "D b"}, prune, permutations, d);
  messages = d.text();
  return groups;
}

TEST(Strata, ReadsTabsCommasQuotesHeadersAndComments) {
  std::string messages;
  // Mixes separators, a CRLF and quoted fields in one file. Two groups of two allow 2! * 2! = 4
  // orders, which is not fewer than 3 + 1, so no warning may appear.
  EXPECT_EQ(read("language\tgroup\nA\tx\r\nB\ty\n# a comment\n\nC\tx\n\"D b\",\"y\"\n", false,
                 messages, 3),
            (std::vector<std::vector<uint32_t>>{{0, 2}, {1, 3}}));
  EXPECT_EQ(messages, "");
  // The quoted empty first field marks a header, and the unquoted name with a space must be
  // matched whole.
  EXPECT_EQ(read("\"\",\"group\"\nA,g\nB,g\nC,g\nD b,g\n", false, messages, 9),
            (std::vector<std::vector<uint32_t>>{{0, 1, 2, 3}}));
}

TEST(Strata, RefusesWhatCannotGroupTheLanguages) {
  struct Case {
    const char* text;
    bool prune;
    const char* says;
  };
  // A text may raise further errors besides the one looked for: "A x" also leaves all four
  // languages without a group. The check therefore searches the messages for a part.
  for (const Case& c : {
           Case{"A\tx\nB\tx\nC\ty\n", false, "'D b' of the matrix has no group"},
           Case{"A\tx\nB\tx\nC\ty\nD b\ty\nE\ty\n", false, "s.tsv:5:1: error: the language 'E'"},
           Case{"A\tx\nA\ty\nB\tx\nC\ty\nD b\ty\n", false, "given twice (first at line 1)"},
           Case{"A x\n", false, "separated by a tab or a comma"},
           Case{"A\tw\nB\tx\nC\ty\nD b\tz\n", false, "every group holds one language"},
       }) {
    std::string messages;
    EXPECT_FALSE(read(c.text, c.prune, messages)) << c.text;
    EXPECT_NE(messages.find(c.says), std::string::npos) << messages;
  }
  std::string messages;
  // The same text as the second case above, which prune now lets through by passing over E.
  EXPECT_TRUE(read("A\tx\nB\tx\nC\ty\nD b\ty\nE\ty\n", true, messages));
  // Groups of 3 and 1 allow 6 orders, fewer than 999 + 1. That brings two warnings, yet the groups
  // are still returned.
  EXPECT_TRUE(read("A\tx\nB\tx\nC\tx\nD b\ty\n", false, messages, 999));
  EXPECT_NE(messages.find("1 group holds one language, which no permutation moves: 'D b'"),
            std::string::npos)
      << messages;
  EXPECT_NE(messages.find("allow only 6 distinct orders"), std::string::npos) << messages;
}

}  // namespace
}  // namespace treeagree::stats
