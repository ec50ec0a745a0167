#include "prep.h"

#include <optional>
#include <string_view>

#include "matrix.h"
#include "newick.h"
#include "source.h"
#include "stream.h"

#ifndef TREEAGREE_VERSION
#define TREEAGREE_VERSION "unknown"
#endif

namespace treeagree::prep {
namespace {

constexpr std::string_view kProgram = "treeagree-prep";

constexpr std::string_view kHelp =
    "Usage: treeagree-prep --matrix FILE --tree FILE [--format phylip|csv]\n"
    "Write the input stream of treeagree for a distance matrix and a tree:\n"
    "  treeagree-prep --matrix m.phy --tree t.nwk | treeagree\n"
    "\n"
    "  -m, --matrix FILE    the distance matrix: a PHYLIP distance file (square or\n"
    "                       lower-triangular, strict or relaxed names) or CSV with\n"
    "                       a header row of names\n"
    "  -t, --tree FILE      the tree in Newick notation\n"
    "  -f, --format FORMAT  the matrix format, phylip or csv (detected when not\n"
    "                       given)\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "A FILE of - is standard input (for one of the two files).\n"
    "Messages go to standard error as FILE:LINE:COLUMN: error|warning: TEXT.\n"
    "\n"
    "Exit status: 0 when the stream is written (warnings may have been given),\n"
    "1 when the data cannot be given to treeagree as it is, 2 for bad usage or\n"
    "a file that cannot be read or written.\n";

struct Options {
  std::optional<std::string> matrix;
  std::optional<std::string> tree;
  std::optional<MatrixFormat> format;
};

struct UsageError {
  std::string message;
};

// Left to right, as getopt_long would: --help and --version act where they
// stand; an option's value may follow it or be joined with "=" (or, for a
// short option, be written right after it).
std::optional<std::string> parseOptions(const std::vector<std::string>& args, Options& options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      if (i + 1 < args.size()) throw UsageError{"unexpected argument '" + args[i + 1] + "'"};
      break;
    }
    std::string name = arg;
    std::optional<std::string> joined;
    if (arg.rfind("--", 0) == 0) {
      if (std::size_t eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        joined = arg.substr(eq + 1);
      }
    } else if (arg.size() > 2 && arg[0] == '-') {
      name = arg.substr(0, 2);
      joined = arg.substr(2);
    }
    if (name == "-h" || name == "--help" || name == "-V" || name == "--version") {
      if (joined) throw UsageError{"option '" + name + "' takes no value"};
      return name == "-h" || name == "--help"
                 ? std::string(kHelp)
                 : std::string(kProgram) + " (treeagree) " + TREEAGREE_VERSION + "\n";
    }
    std::optional<std::string>* target = nullptr;
    std::optional<std::string> formatName;
    if (name == "-m" || name == "--matrix") target = &options.matrix;
    if (name == "-t" || name == "--tree") target = &options.tree;
    if (name == "-f" || name == "--format") target = &formatName;
    if (target == nullptr) {
      if (arg.size() > 1 && arg[0] == '-') throw UsageError{"unknown option '" + name + "'"};
      throw UsageError{"unexpected argument '" + arg + "'"};
    }
    if (!joined) {
      if (i + 1 == args.size()) throw UsageError{"option '" + name + "' needs a value"};
      joined = args[++i];
    }
    if (target != &formatName) {
      if (*target) throw UsageError{"option '" + name + "' is given twice"};
      *target = *joined;
      continue;
    }
    if (options.format) throw UsageError{"option '" + name + "' is given twice"};
    if (*joined == "phylip") {
      options.format = MatrixFormat::kPhylip;
    } else if (*joined == "csv") {
      options.format = MatrixFormat::kCsv;
    } else {
      throw UsageError{"unknown format '" + *joined + "' (phylip or csv)"};
    }
  }
  if (!options.matrix) throw UsageError{"no matrix file given (--matrix FILE)"};
  if (!options.tree) throw UsageError{"no tree file given (--tree FILE)"};
  if (*options.matrix == "-" && *options.tree == "-") {
    throw UsageError{"the matrix and the tree cannot both be standard input"};
  }
  return std::nullopt;
}

std::string displayName(const std::string& path) { return path == "-" ? "<stdin>" : path; }

}  // namespace

int runPrep(const std::vector<std::string>& args, const FileReader& readFile, std::string& out,
            std::string& err) {
  Options options;
  try {
    if (std::optional<std::string> text = parseOptions(args, options)) {
      out = *text;
      return kExitOk;
    }
  } catch (const UsageError& e) {
    err = std::string(kProgram) + ": " + e.message + "\nTry '" + std::string(kProgram) +
          " --help' for more information.\n";
    return kExitBadUsage;
  }

  std::string matrixBytes;
  std::string treeBytes;
  for (auto [path, bytes] :
       {std::pair{&*options.matrix, &matrixBytes}, std::pair{&*options.tree, &treeBytes}}) {
    std::string why;
    if (!readFile(*path, *bytes, why)) {
      err = std::string(kProgram) + ": cannot read " + displayName(*path) + ": " + why + "\n";
      return kExitBadUsage;
    }
  }
  const SourceText matrixSource(displayName(*options.matrix), std::move(matrixBytes));
  const SourceText treeSource(displayName(*options.tree), std::move(treeBytes));

  Diagnostics diagnostics;
  std::optional<Matrix> matrix;
  std::optional<Tree> tree;
  try {
    matrix =
        readMatrix(matrixSource, options.format.value_or(detectMatrixFormat(matrixSource.text())));
  } catch (const InputError& e) {
    diagnostics.error(matrixSource, e.offset, e.message);
  }
  try {
    tree = readNewick(treeSource);
  } catch (const InputError& e) {
    diagnostics.error(treeSource, e.offset, e.message);
  }
  std::optional<std::string> stream;
  if (matrix && tree) stream = writeStream(matrixSource, *matrix, treeSource, *tree, diagnostics);
  err = diagnostics.text();
  if (!stream) return kExitBadData;
  out = std::move(*stream);
  return kExitOk;
}

}  // namespace treeagree::prep
