/*
 * Runs the command in process on files held in memory and compares its exit status, stream and
 * messages with expected values. Cases that only read files go through one helper, which turns an
 * argument list into an outcome and uses the overload taking a single reader. The run that also
 * writes a legend supplies its own read, open and write functions and keeps the written bytes in a
 * map. Most expectations are exact text, so rewording a message means changing it here too; help
 * and version output are matched only by how they begin.
 */
#include "prep.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace treeagree::prep {

// The command is built on the shared readers throughout.
using namespace treeagree::readers;
namespace {

// The PHYLIP and CSV entries hold the same matrix, so either one with t.nwk must give the same
// stream. The standard input entry has a bad branch length on purpose: its 'x' is the eighth
// character, hence the expected position 1:8.
const std::map<std::string, std::string> kFiles = {
    {"m.phy", "2\nA 0 0.5\nB 0.5 0\n"},
    {"m.csv", ",A,B\nA,0,0.5\nB,0.5,0\n"},
    {"t.nwk", "(A:1,B:2);\n"},
    {"-", "(A:1,B:x);\n"},  // standard input
};

// Expected stream for languages A and B: the numbered list closed by 0, the single distance below
// the diagonal, then the tree with each name padded to ten characters before its colon.
const char* const kStream =
    "    1   A\n    2   B\n    0\n\n\n\n           0.5\n\n(A         :1,B         :2);\n";

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Starts each run with empty strings and shares nothing between calls but the constant files, so
// cases can be added or reordered freely.
Outcome run(const std::vector<std::string>& args) {
  Outcome r;
  r.status = runPrep(
      args,
      [](const std::string& path, std::string& bytes, std::string& error) {
        auto file = kFiles.find(path);
        if (file == kFiles.end()) {
          // This text reappears after "cannot read missing.nwk: " in the expected message, so the
          // two must change together.
          error = "No such file or directory";
          return false;
        }
        bytes = file->second;
        return true;
      },
      r.out, r.err);
  return r;
}

// Wraps a message as the command prints a command-line mistake, with the hint at --help. A file
// that cannot be read also ends with status 2 but prints no hint, so that case spells out its
// text.
std::string usage(const std::string& message) {
  return "treeagree-prep: " + message + "\nTry 'treeagree-prep --help' for more information.\n";
}

TEST(RunPrep, FollowsTheUsualCommandLineConventions) {
  // Common start of the message for a malformed tree number; the cases append the rejected value
  // in quotes. The value 1,3 is well formed but names two trees, so it expects a different
  // message.
  const std::string kTreeIndex =
      "option '--tree-index' takes tree numbers from 1 and ranges of them, such as 5 or "
      "1,5,10-20, not ";
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {{"--matrix", "m.phy", "--tree", "t.nwk"}, 0, kStream, ""},
      {{"--tree=t.nwk", "--matrix=m.csv"}, 0, kStream, ""},
      {{"-mm.phy", "-t", "t.nwk", "--matrix-format", "phylip"}, 0, kStream, ""},
      {{"--matrix", "m.csv", "--tree", "t.nwk", "--matrix-format=csv", "--"}, 0, kStream, ""},
      {{"--matrix", "m.phy", "--tree", "t.nwk", "--matrix-format", "csv"},
       1,
       "",
       "m.phy:3:1: error: the matrix has more rows than its 1 language\n"
       "treeagree-prep: 1 error, 0 warnings; no stream is written\n"},
      {{"--matrix", "m.phy", "--tree", "-"},
       1,
       "",
       "<stdin>:1:8: error: 'x' is not a branch length\n"
       "treeagree-prep: 1 error, 0 warnings; no stream is written\n"},
      {{"--matrix", "m.phy", "--tree", "missing.nwk"},
       2,
       "",
       "treeagree-prep: cannot read missing.nwk: No such file or directory\n"},
      {{"--matrix", "m.phy"}, 2, "", usage("no tree file given (--tree FILE)")},
      {{"--tree", "t.nwk"}, 2, "", usage("no matrix file given (--matrix FILE)")},
      {{"--matrix", "-", "--tree", "-"},
       2,
       "",
       usage("the matrix and the tree cannot both be standard input")},
      {{"--matrix", "m.phy", "--tree", "t.nwk", "--matrix-format", "nexus"},
       1,
       "",
       "m.phy:1:1: error: the file does not begin with '#NEXUS', as a NEXUS file does\n"
       "treeagree-prep: 1 error, 0 warnings; no stream is written\n"},
      {{"--matrix", "m.phy", "--tree", "t.nwk", "--matrix-format", "newick"},
       2,
       "",
       usage("option '--matrix-format' takes phylip, csv, nexus, mega or long, not 'newick'")},
      {{"--matrix", "m.phy", "--tree", "t.nwk", "-f", "csv"},
       2,
       "",
       usage("option '-f' ('--format') is now '--matrix-format FORMAT', as in "
             "treeagree-stats, whose --format is its output format")},
      {{"--matrix", "m.phy", "--tree", "t.nwk", "--matrx"},
       2,
       "",
       usage("unknown option '--matrx'; did you mean '--matrix'?")},
      {{"m.phy", "t.nwk"}, 2, "", usage("unexpected argument 'm.phy'; give the matrix as '-m m.phy'")},
      {{"--matrix", "m.phy", "--tree", ""},
       2,
       "",
       usage("option '--tree' has an empty value; it takes FILE")},
      {{"--matrix", "m.phy", "--tree", "t.nwk", "--legend="},
       2,
       "",
       usage("option '--legend' has an empty value; it takes FILE")},
      {{"--matrix", "m.phy", "--matrix", "m.csv", "--tree", "t.nwk"},
       2,
       "",
       usage("option '--matrix' is given twice")},
      {{"--matrix"}, 2, "", usage("option '--matrix' needs a value (FILE)")},
      {{"--matrix", "m.phy", "--tree", "t.nwk", "--verbose"},
       2,
       "",
       usage("unknown option '--verbose'")},
      {{"--matrix", "m.phy", "--tree", "t.nwk", "extra"},
       2,
       "",
       usage("unexpected argument 'extra'")},
      {{"--", "m.phy"}, 2, "", usage("unexpected argument 'm.phy'; give the matrix as '-m m.phy'")},
      {{"--help=yes"}, 2, "", usage("option '--help' takes no value")},
      {{"--bogus", "--help"}, 2, "", usage("unknown option '--bogus'")},
      {{"-m", "m.phy", "-t", "t.nwk", "--tree-index", "0"},
       2,
       "",
       usage(kTreeIndex + "'0'")},
      {{"-m", "m.phy", "-t", "t.nwk", "--tree-index", "-1"},
       2,
       "",
       usage(kTreeIndex + "'-1'")},
      {{"-m", "m.phy", "-t", "t.nwk", "--tree-index", "1,3"},
       2,
       "",
       usage("option '--tree-index' takes one tree number here: the stream is of one tree "
             "(treeagree-stats runs over many)")},
      {{"-m", "m.phy", "-t", "t.nwk", "--tree-index", "1", "--tree-name", "a"},
       2,
       "",
       usage("option '--tree-name' picks a tree by name and cannot be combined with '--tree-index'")},
      {{"-m", "m.phy", "-t", "t.nwk", "--negative-lengths", "abs"},
       2,
       "",
       usage("option '--negative-lengths' takes refuse or zero, not 'abs'")},
      {{"-m", "m.phy", "-t", "t.nwk", "--labels=short"},
       2,
       "",
       usage("option '--labels' takes cut or auto, not 'short'")},
      {{"-m", "m.phy", "-t", "t.nwk", "--scale-matrix", "20"},
       2,
       "",
       usage("option '--scale-matrix' takes a power of ten from 1e-30 to 1e30 (such as 1000 or 0.01), not '20'")},
      {{"-m", "m.phy", "-t", "t.nwk", "--prune=yes"},
       2,
       "",
       usage("option '--prune' takes no value")},
      {{"-m", "m.phy", "-t", "t.nwk", "--report", "--report"},
       2,
       "",
       usage("option '--report' is given twice")},
      {{"-m", "m.phy", "-t", "t.nwk", "--scale-tree", "1", "--scale-tree", "10"},
       2,
       "",
       usage("option '--scale-tree' is given twice")},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    // Puts the arguments into any failure below, since the cases have no names. The checks are
    // EXPECT, so one failing case does not stop the rest.
    SCOPED_TRACE(line);
    Outcome r = run(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// Combines the options in one run, so the expected numbers depend on the chosen tree and both
// scales together.
TEST(RunPrep, PicksTreesScalesReportsAndWritesTheLegend) {
  const std::map<std::string, std::string> files = {
      {"m.csv", ",Old Irish,B,C\nOld Irish,0,0.5,0.7\nB,0.5,0,0.6\nC,0.7,0.6,0\n"},
      {"t.nex",
       "#NEXUS\nbegin trees;\n translate 1 'Old Irish', 2 B, 3 C;\n"
       " tree one = ((1:1,2:2):0.5,3:1);\n tree tree_two = ((1:1,3:2):5e-1,2:1);\nend;\n"},
  };
  std::map<std::string, std::string> written;
  PrepFiles io;
  // Ignores the size limit. An unknown path makes at() throw, which fails the test, unlike the
  // reader in run(), which reports a missing file.
  io.read = [&files](const std::string& path, std::size_t, std::string& bytes, std::string&) {
    bytes = files.at(path);
    return true;
  };
  io.open = [&files](const std::string& path, std::string&) {
    return memoryByteSource(files.at(path));
  };
  io.write = [&written](const std::string& path, const std::string& bytes, std::string&) {
    written[path] = bytes;
    return true;
  };
  std::string out;
  std::string err;
  EXPECT_EQ(runPrep({"-m", "m.csv", "-t", "t.nex", "--tree-name", "tree_two", "--scale-matrix",
                     "100", "--scale-tree", "0.1", "--report", "--legend", "l.tsv"},
                    io, out, err),
            0);
  // The matrix is multiplied by 100 (0.5 gives 50.0) and the tree by 0.1 (5e-1 gives 0.05). Old
  // Irish and C are grouped as in tree_two, with the numbers 1 and 3 replaced through the
  // translate table; tree one would group Old Irish with B.
  EXPECT_EQ(out,
            "    1   Old Irish\n    2   B\n    3   C\n    0\n\n\n\n"
            "          50.0\n          70.0   60.0\n\n"
            "((Old Irish :0.1,C         :0.2):0.05,B         :0.1);\n");
  // The report goes with the messages, keeping the stream clear, and the status stays 0. Three
  // languages have three distances, which form 3 pairs of pairs.
  EXPECT_EQ(err, "treeagree-prep: 3 pairs of pairs: 3 untied, 0 tied by the band, 0 tied by "
                 "equality\n");
  // Had no legend been written, the lookup would give an empty string and the comparison would
  // fail.
  EXPECT_EQ(written["l.tsv"], "label\tname\nOld Irish\tOld Irish\nB\tB\nC\tC\n");
}

// Options act in order: here help comes before the unknown option and wins, while the table above
// has them reversed and expects a usage error.
TEST(RunPrep, HelpAndVersionActWhereTheyStand) {
  for (const char* option : {"--help", "-h"}) {
    Outcome r = run({option, "--bogus"});
    EXPECT_EQ(r.status, 0);
    // Searching backwards from position 0 can match only at the start, so this checks a prefix and
    // leaves the rest of the help text free to change.
    EXPECT_EQ(r.out.rfind("Usage: treeagree-prep --matrix FILE --tree FILE", 0), 0u);
    EXPECT_EQ(r.err, "");
  }
  for (const char* option : {"--version", "-V"}) {
    Outcome r = run({option});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("treeagree-prep (treeagree) ", 0), 0u);
    EXPECT_EQ(r.err, "");
  }
}

}  // namespace
}  // namespace treeagree::prep
