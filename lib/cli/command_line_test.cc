/*
 * Runs a small made-up tool's command line through parsing, error messages and help, then checks
 * the name search and the value checkers by themselves. A fixture struct receives what the options
 * take, and a builder ties a new command line to it. Messages and help are compared as whole
 * strings, so a change of wording in the code or in the shared options has to be made here as
 * well.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cli/shared_options.h"
#include "cli/usage_error.h"
#include "cli/values.h"

namespace treeagree::cli {
namespace {

// Must outlive the CommandLine built on it, because the -p option writes through a reference to
// it.
struct Given {
  std::optional<std::string> matrix, tree;
  std::optional<int64_t> scale;
  bool prune = false;
  std::string permutations;
};

// The order of the options here is the order of the help lines, with --help and --version added
// after them.
CommandLine lineFor(Given& g) {
  return CommandLine{"tool",
                     "Usage: tool --matrix FILE --tree FILE\n",
                     "Exit status: 0.\n",
                     {matrixOption(g.matrix), treeOption(g.tree, "the trees"),
                      scaleTreeOption(g.scale), pruneOption(g.prune),
                      {'p', "permutations", "P", "permutations",
                       [&g](const std::string& v) { g.permutations = v; }}},
                     matrixAndTreeFiles(),
                     {{"--format", "option '--format' is now '--matrix-format'"}}};
}

// The message of the usage error `args` give; empty when they give none.
std::string errorOf(const std::vector<std::string>& args) {
  // A new target for each call, so nothing taken in one case carries over to the next.
  Given g;
  try {
    lineFor(g).parse(args);
  } catch (const UsageError& e) {
    return e.message;
  }
  return "";
}

TEST(CommandLine, ValuesAreReadInEveryGnuSpelling) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-m", "a", "--tree", "b", "--prune"},
        {"-ma", "--tree=b", "--prune"},
        {"--matrix=a", "-tb", "--prune"},
        {"--prune", "--", }}) {
    Given g;
    const CommandLine line = lineFor(g);
    EXPECT_EQ(line.parse(args), Request::kRun);
    EXPECT_TRUE(g.prune);
    // The last spelling has just "--prune" and "--", so it checks that the marker is accepted with
    // nothing after it, and there is no matrix or tree to compare.
    if (args.size() > 2) {
      EXPECT_EQ(g.matrix, "a");
      EXPECT_EQ(g.tree, "b");
    }
  }
  Given g;
  EXPECT_EQ(lineFor(g).parse({"-p", "-5"}), Request::kRun);  // a value may begin with '-'
  EXPECT_EQ(g.permutations, "-5");
  // The unknown option after --version is never reached, so it raises no error.
  EXPECT_EQ(lineFor(g).parse({"--version", "--bogus"}), Request::kVersion);  // where it stands
  EXPECT_EQ(lineFor(g).parse({"-h"}), Request::kHelp);
}

TEST(CommandLine, UsageErrorsNameTheOptionAndTheFix) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The cases follow the order of the checks in parse. "--matrx" has five letters, which allow one
  // edit, and "matrix" is one insertion away; "--perm" is found as the beginning of a single name.
  // For stray arguments the advice depends on what was given: neither file leads to the matrix,
  // the matrix alone leads to the tree, and both leave the plain message.
  const Case cases[] = {
      {{"--matrx", "m"}, "unknown option '--matrx'; did you mean '--matrix'?"},
      {{"--permutation", "9"}, "unknown option '--permutation'; did you mean '--permutations'?"},
      {{"--perm", "9"}, "unknown option '--perm'; did you mean '--permutations'?"},
      {{"--lenient"}, "unknown option '--lenient'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--format", "csv"}, "option '--format' is now '--matrix-format'"},
      {{"m.phy", "t.nwk"}, "unexpected argument 'm.phy'; give the matrix as '-m m.phy'"},
      {{"-m", "m.phy", "t.nwk"}, "unexpected argument 't.nwk'; give the tree file as '-t t.nwk'"},
      {{"-m", "a", "-t", "b", "c"}, "unexpected argument 'c'"},
      {{"-m", "a", "-t", "b", "--", "-c"}, "unexpected argument '-c'"},
      {{"-m", "a", "-m", "b"}, "option '--matrix' is given twice"},
      {{"--prune", "--prune"}, "option '--prune' is given twice"},
      {{"--prune=yes"}, "option '--prune' takes no value"},
      {{"-m"}, "option '-m' needs a value (FILE)"},
      {{"-m", ""}, "option '--matrix' has an empty value; it takes FILE"},
      {{"--tree="}, "option '--tree' has an empty value; it takes FILE"},
      {{"--scale-tree", "1e40"},
       "option '--scale-tree' takes a power of ten from 1e-30 to 1e30 (such as 1000 or 0.01), "
       "not '1e40'"},
      {{"--scale-tree", "20"},
       "option '--scale-tree' takes a power of ten from 1e-30 to 1e30 (such as 1000 or 0.01), "
       "not '20'"},
  };
  // The first argument is printed on failure to tell which case it was.
  for (const Case& c : cases) EXPECT_EQ(errorOf(c.args), c.message) << c.args.front();
  // The first value, 1e30, is the upper end of the range and is accepted. The second --scale-tree
  // is also a repetition, but the missing value is noticed first.
  EXPECT_EQ(errorOf({"--scale-tree", "1e30", "--scale-tree"}), "option '--scale-tree' needs a value (K)");
}

TEST(CommandLine, HelpIsInGnuColumns) {
  Given g;
  // Descriptions start at column 24: "  -p, --permutations P" is the widest spelling at 22
  // characters, and two blanks follow it.
  EXPECT_EQ(lineFor(g).help(),
            "Usage: tool --matrix FILE --tree FILE\n"
            "\n"
            "  -m, --matrix FILE     the distance matrix: PHYLIP, CSV or NEXUS\n"
            "  -t, --tree FILE       the trees\n"
            "      --scale-tree K    multiply the branch lengths by K, a power of ten\n"
            "      --prune           drop the languages and leaves one file lacks\n"
            "  -p, --permutations P  permutations\n"
            "  -h, --help            show this help and exit\n"
            "  -V, --version         show the version and exit\n"
            "\n"
            "Exit status: 0.\n");
}

TEST(CommandLine, NearestOptionIsOneClearlyNearest) {
  const std::vector<std::string> names = {"matrix", "matrix-format", "tree", "tree-index",
                                          "tree-name", "thin"};
  // Begins no name, so the edit distance decides: four letters allow one edit, and "tree" is one
  // substitution away.
  EXPECT_EQ(nearestOption("trea", names), "tree");
  EXPECT_EQ(nearestOption("tree-nmae", names), "tree-name");  // a swap
  EXPECT_EQ(nearestOption("tree-", names), "");               // begins two
  // Longer than the name it is meant as, so the search by beginning cannot find it; one deletion
  // does.
  EXPECT_EQ(nearestOption("thinn", names), "thin");
  // Three letters allow a single edit, and no name is that close.
  EXPECT_EQ(nearestOption("xyz", names), "");
  // Two substitutions and one insertion.
  EXPECT_EQ(editDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(editDistance("ab", "ba"), 1u);
  EXPECT_EQ(editDistance("", "abc"), 3u);
}

TEST(Values, ChecksSayWhatIsTaken) {
  EXPECT_EQ(wholeNumber("--thin", "7", 1, 9), 7u);
  // The result is the position in the list of choices, counted from 0.
  EXPECT_EQ(choice("--labels", "auto", {"cut", "auto"}), 1u);
  // The result is the exponent, not the number: 0.01 is 10 to the power -2.
  EXPECT_EQ(powerOfTen("--scale-matrix", "0.01"), -2);
  EXPECT_EQ(powerOfTen("--scale-matrix", "1e-30"), -30);
  // A single number comes back as a range whose two ends are equal.
  const std::vector<std::pair<uint64_t, uint64_t>> ranges = {{1, 1}, {5, 5}, {10, 20}};
  EXPECT_EQ(treeNumbers("--tree-index", "1,5,10-20"), ranges);
  // Gives an empty string when nothing is thrown, so a checker that wrongly accepts a value fails
  // the comparison with the expected message.
  const auto message = [](auto f) {
    try {
      f();
    } catch (const UsageError& e) {
      return e.message;
    }
    return std::string();
  };
  EXPECT_EQ(message([] { wholeNumber("--thin", "0", 1, 9); }),
            "option '--thin' takes a whole number from 1 to 9, not '0'");
  EXPECT_EQ(message([] { choice("--labels", "x", {"cut", "auto"}); }),
            "option '--labels' takes cut or auto, not 'x'");
  // The optional last argument is added in parentheses after the listed choices.
  EXPECT_EQ(message([] { choice("--f", "x", {"a", "b", "c"}, "or d"); }),
            "option '--f' takes a, b or c (or d), not 'x'");
  // Zero, a range that runs backwards, a trailing comma, a letter, a range with three ends and a
  // leading minus all get the same message, with the text quoted as given.
  for (const char* bad : {"0", "5-3", "1,", "a", "1-2-3", "-1"}) {
    EXPECT_EQ(message([bad] { treeNumbers("--tree-index", bad); }),
              std::string("option '--tree-index' takes tree numbers from 1 and ranges of them, "
                          "such as 5 or 1,5,10-20, not '") +
                  bad + "'")
        << bad;
  }
}

}  // namespace
}  // namespace treeagree::cli
