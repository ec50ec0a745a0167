#include "options.h"

#include <CLI/CLI.hpp>

#include "cli/exit_status.h"
#include "cli/usage_error.h"
#include "messages.h"

#ifndef TREEAGREE_VERSION
#define TREEAGREE_VERSION "unknown"
#endif

namespace treeagree::stats {
namespace {

constexpr const char* kDescription =
    "Significance by permutation, samples of trees and any number of languages for the\n"
    "agreement of a tree with a distance matrix (treeagree's NPR, NER, GAMMA and TAU):\n"
    "  treeagree-stats --matrix m.phy --tree t.nwk\n"
    "  treeagree-stats --matrix m.phy --tree posterior.nwk --burnin 25% --permutations 0\n"
    "  treeagree-prep --matrix m.phy --tree t.nwk | treeagree-stats --stream -\n";

constexpr const char* kFooter =
    "A FILE of - is standard input (for one of the files). Messages go to standard\n"
    "error as FILE:LINE:COLUMN: error|warning: TEXT. The permutations are the same on\n"
    "every machine and for any number of threads (see man treeagree-stats).\n"
    "\n"
    "Exit status: 0 when the results are written (warnings may have been given),\n"
    "1 for data that cannot be compared as it is, 2 for bad usage or a file that\n"
    "cannot be read or written.";

}  // namespace

std::optional<int> parseOptions(const std::vector<std::string>& args, Options& o,
                                const StatsIo& io) {
  CLI::App app(kDescription, kProgram);
  app.footer(kFooter);
  app.get_formatter()->column_width(30);
  app.set_version_flag("-V,--version", std::string(kProgram) + " (treeagree) " TREEAGREE_VERSION);
  app.add_option("-m,--matrix", o.matrix,
                 "the distance matrix: PHYLIP, CSV or NEXUS (DISTANCES block)")
      ->type_name("FILE");
  app.add_option("-t,--tree", o.tree,
                 "the trees: Newick (one or more, each ended by ';') or NEXUS (TREES blocks)")
      ->type_name("FILE");
  app.add_option("--matrix-format", o.matrixFormat,
                 "phylip, csv or nexus (detected when not given)")
      ->type_name("FORMAT");
  app.add_option("--versus", o.versus,
                 "a second distance matrix in place of the trees (its languages matched by "
                 "name)")
      ->type_name("FILE");
  app.add_option("--control", o.control,
                 "a third matrix held constant: partial correlations (partial Mantel test)")
      ->type_name("FILE");
  app.add_option("--stream", o.stream, "treeagree's input stream instead of a matrix and a tree")
      ->type_name("FILE");
  app.add_option("-p,--permutations", o.permutations,
                 "permutations of the matrix's languages (default 999; 0 for none)")
      ->type_name("P");
  app.add_option("--seed", o.seed,
                 "the seed of the permutations (default " + std::to_string(kDefaultSeed) + ")")
      ->type_name("S");
  app.add_option("--alternative", o.alternative, "greater (default), less or two-sided")
      ->type_name("H");
  app.add_option("--burnin", o.burnin, "pass over the first N trees, or N% of them")
      ->type_name("N|N%");
  app.add_option("--thin", o.thin, "then take every K-th tree")->type_name("K");
  app.add_option("--tree-index", o.treeIndex, "take only these trees, e.g. 1,5,10-20")
      ->type_name("LIST");
  app.add_option("--tree-name", o.treeName, "take only the NEXUS trees of that name")
      ->type_name("NAME");
  app.add_option("-j,--threads", o.threads, "threads (default: all cores)")->type_name("N");
  app.add_option("--method", o.methods,
                 "the statistics, separated by commas: gamma and tau-a (the default, "
                 "treeagree's GAMMA and TAU), tau-b, spearman, pearson")
      ->type_name("LIST");
  app.add_option("-f,--format", o.format, "table (default), tsv or json")->type_name("FORMAT");
  app.add_option("--null", o.nullFile, "write every permutation's GAMMA and TAU (TSV)")
      ->type_name("FILE");
  app.add_option("--plot", o.plotFile, "draw the picture (SVG)")->type_name("FILE.svg");
  app.add_option("--negative-lengths", o.negativeLengths,
                 "refuse (the default) or zero: make them 0")
      ->type_name("H");
  app.add_flag("--unit-lengths", o.unitLengths, "give every branch the length 1");
  app.add_flag("--prune", o.prune,
               "drop languages missing from the (first) tree, and leaves missing from "
               "the matrix");
  app.add_option("--scale-matrix", o.scaleMatrix, "multiply the distances by K, a power of ten")
      ->type_name("K");
  app.add_option("--scale-tree", o.scaleTree, "multiply the branch lengths by K, a power of ten")
      ->type_name("K");
  app.add_flag("--no-progress", o.noProgress, "no progress bar, even on a terminal");
  const auto print = [&io](const std::string& text) {
    io.out(text);
    return io.out({}) ? cli::kExitOk : cli::kExitBadUsage;
  };
  try {
    // CLI11 takes a vector of arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return print(app.help());
  } catch (const CLI::CallForVersion&) {
    return print(std::string(kProgram) + " (treeagree) " TREEAGREE_VERSION "\n");
  } catch (const CLI::ParseError& e) {
    io.err(cli::usageMessage(kProgram, e.what()));
    return cli::kExitBadUsage;
  }
  return std::nullopt;
}

}  // namespace treeagree::stats
