/*
 * Turns the command line of treeagree-stats into an Options struct, or into an exit status when
 * there is nothing to run. parseOptions builds one table of options, each with its help text and a
 * callback that writes its value into the caller's Options; parsing and the help page both work
 * from that table. Numbers and choices from a fixed list are converted in the callbacks, while
 * file names and values such as the burn-in or the list of methods are stored as plain text. Help,
 * version and usage errors end in a status, and an ordinary run ends in an empty optional.
 */
#include "options.h"

#include <algorithm>
#include <thread>

#include "cli/command_line.h"
#include "cli/exit_status.h"
#include "cli/shared_options.h"
#include "cli/usage_error.h"
#include "cli/values.h"
#include "messages.h"
#include "rng.h"

#ifndef TREEAGREE_VERSION
// Must be a string literal, since the version message joins it to its neighbours by literal
// concatenation.
#define TREEAGREE_VERSION "unknown"
#endif

namespace treeagree::stats {
namespace {

constexpr const char* kUsage =
    "Usage: treeagree-stats --matrix FILE --tree FILE [OPTION]...\n"
    "  or:  treeagree-stats --stream FILE [OPTION]...\n"
    "Significance by permutation, samples of trees and any number of languages for\n"
    "the agreement of a tree with a distance matrix (treeagree's NPR, NER, GAMMA\n"
    "and TAU):\n"
    "  treeagree-stats --matrix m.phy --tree t.nwk\n"
    "  treeagree-stats -m m.phy -t posterior.nwk --burnin 25% --permutations 0\n"
    "  treeagree-prep --matrix m.phy --tree t.nwk | treeagree-stats --stream -\n";

// The exit statuses are written out by hand here, so a change to what the program returns has to
// be repeated in this text.
constexpr const char* kFooter =
    "A FILE of - is standard input (for one of the files). Messages go to standard\n"
    "error as FILE:LINE:COLUMN: error|warning: TEXT. The permutations are the same on\n"
    "every machine and for any number of threads (see man treeagree-stats).\n"
    "\n"
    "Exit status: 0 when the results are written (warnings may have been given),\n"
    "1 for data that cannot be compared as it is, 2 for bad usage or a file that\n"
    "cannot be read or written.\n";

}  // namespace

// hardware_concurrency may return 0 when the number is unknown; the inner maximum makes that 1, so
// the limit is then 4 and not 0. With 8 processors it is 32.
unsigned maxThreads() { return 4 * std::max(1u, std::thread::hardware_concurrency()); }

// An empty result tells the caller to go on with o; a value is the exit status to end with. After
// a usage error o may hold the options read so far.
std::optional<int> parseOptions(const std::vector<std::string>& args, Options& o,
                                const StatsIo& io) {
  // Makes a callback that stores the value unparsed, so "25%" stays "25%". It refers to the member
  // of o itself, not to the parameter, and so stays valid after this helper returns, as long as o
  // lives.
  const auto text = [](std::optional<std::string>& target) {
    return [&target](const std::string& v) { target = v; };
  };
  const cli::CommandLine line{
      kProgram,
      kUsage,
      kFooter,
      {cli::matrixOption(o.matrix),
       cli::treeOption(o.tree, "the trees: Newick or NEXUS (TREES blocks)"),
       cli::matrixFormatOption(o.matrixFormat),
       {0, "versus", "FILE", "a second matrix in place of the trees (matched by name)",
        text(o.versus)},
       {0, "control", "FILE", "a third matrix held constant (partial Mantel test)",
        text(o.control)},
       {0, "strata", "FILE", "permute only within groups: lines 'language<TAB>group'",
        text(o.strata)},
       {0, "stream", "FILE", "treeagree's input stream instead of -m and -t",
        text(o.stream)},
       {'p', "permutations", "P",
        "permutations (default 999; 0 for none)",
        [&o](const std::string& v) {
          // 0 is accepted and asks for no permutations.
          o.permutations = cli::wholeNumber("--permutations", v, 0, 100000000);
        }},
       {0, "seed", "S",
        "the seed of the permutations (default " + std::to_string(kDefaultSeed) + ")",
        [&o](const std::string& v) { o.seed = cli::wholeNumber("--seed", v, 0, UINT64_MAX); }},
       {0, "alternative", "SIDE", "greater (default), less or two-sided",
        [&o](const std::string& v) {
          // Indexed by the position of the word in the list below, so both must keep the same
          // order. The last side appears twice because "two-sided" (2) and "two.sided" (3) mean
          // the same.
          static const Alternative kSides[] = {Alternative::kGreater, Alternative::kLess,
                                               Alternative::kTwoSided, Alternative::kTwoSided};
          o.alternative = kSides[cli::choice("--alternative", v,
                                             {"greater", "less", "two-sided", "two.sided"},
                                             "two.sided as in R")];
        }},
       {0, "burnin", "N|N%", "pass over the first N trees, or N% of them", text(o.burnin)},
       {0, "thin", "K", "then take every K-th tree", text(o.thin)},
       cli::treeIndexOption(o.treeIndex, "LIST", "take only these trees, e.g. 1,5,10-20"),
       cli::treeNameOption(o.treeName, "take only the NEXUS trees of that name"),
       {'j', "threads", "N",
        "threads (default all processors, at most 4 times)",
        [&o](const std::string& v) {
          // The upper limit comes from maxThreads, an unsigned, so the narrowing cast loses
          // nothing.
          o.threads = static_cast<unsigned>(
              cli::wholeNumber("--threads", v, 1, maxThreads(), "4 times the processors"));
        }},
       {0, "method", "LIST",
        "the statistics, separated by commas: gamma and tau-a (the default, treeagree's "
        "GAMMA and TAU), tau-b, spearman, pearson",
        text(o.methods)},
       {0, "missing", "HOW",
        "refuse (the default) or pairwise: leave the pairs without a distance out",
        [&o](const std::string& v) {
          // Position 1 is "pairwise"; "refuse", at 0, gives false.
          o.missingPairwise = cli::choice("--missing", v, {"refuse", "pairwise"}) == 1;
        }},
       {0, "correlogram", "K",
        "the Mantel correlogram of each tree over K distance classes",
        [&o](const std::string& v) { o.correlogram = cli::wholeNumber("--correlogram", v, 1, 1000); }},
       {'f', "format", "FORMAT", "table (default), tsv or json",
        [&o](const std::string& v) {
          // Same order as the words in the next statement: "json" is at position 2 and picks
          // kJson.
          static const Format kFormats[] = {Format::kTable, Format::kTsv, Format::kJson};
          o.format = kFormats[cli::choice("--format", v, {"table", "tsv", "json"})];
        }},
       {0, "null", "FILE", "write every permutation's GAMMA and TAU (TSV)", text(o.nullFile)},
       {0, "plot", "FILE.svg", "draw the picture (SVG)", text(o.plotFile)},
       {0, "languages", "FILE",
        "write each language's share of the discordant pairs of pairs (TSV), worst first, tree by tree",
        text(o.languagesFile)},
       cli::negativeLengthsOption(o.negativeLengths),
       cli::unitLengthsOption(o.unitLengths),
       cli::pruneOption(o.prune),
       cli::matchNamesOption(o.nameMatching),
       cli::scaleMatrixOption(o.scaleMatrix),
       cli::scaleTreeOption(o.scaleTree),
       {0, "no-progress", "", "no progress bar, even on a terminal",
        [&o](const std::string&) { o.noProgress = true; }}},
      cli::matrixAndTreeFiles(),
      {}};
  // The result of the first write is ignored; the second call, with no text, decides the status,
  // so help that could not be written does not end as a success.
  const auto print = [&io](const std::string& text) {
    io.out(text);
    return io.out({}) ? cli::kExitOk : cli::kExitBadUsage;
  };
  // The callbacks convert values while parse runs, so the try has to enclose it for a UsageError
  // from a bad value to be reported like one from an unknown option.
  try {
    switch (line.parse(args)) {
      case cli::Request::kHelp:
        return print(line.help());
      case cli::Request::kVersion:
        return print(std::string(kProgram) + " (treeagree) " TREEAGREE_VERSION "\n");
      case cli::Request::kRun:
        break;
    }
  } catch (const cli::UsageError& e) {
    return Messages(io.err).usage(e.message);
  }
  return std::nullopt;
}

}  // namespace treeagree::stats
