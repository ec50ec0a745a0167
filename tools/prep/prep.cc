#include "prep.h"

#include "cli/command_line.h"
#include "cli/shared_options.h"
#include "cli/usage_error.h"
#include "cli/values.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/tie_band.h"
#include "readers/byte_source.h"
#include "readers/decimal.h"
#include "readers/leaf_match.h"
#include "readers/lengths.h"
#include "readers/matrix.h"
#include "readers/newick.h"
#include "readers/output_safety.h"
#include "readers/prune.h"
#include "readers/scale.h"
#include "readers/source.h"
#include "readers/tree_file.h"
#include "stream.h"
#include "stream_layout.h"
#include "stream_stats.h"

#ifndef TREEAGREE_VERSION
#define TREEAGREE_VERSION "unknown"
#endif

namespace treeagree::prep {
namespace {

// What the command takes from the shared readers.
using readers::applyLengthOptions;
using readers::ByteSource;
using readers::Diagnostics;
using readers::FileError;
using readers::InputError;
using readers::languagesInTree;
using readers::LeafMatch;
using readers::leavesInMatrix;
using readers::leaveOutLanguages;
using readers::leaveOutLeaves;
using readers::LengthOptions;
using readers::matchLeaves;
using readers::Matrix;
using readers::MatrixFormat;
using readers::memoryByteSource;
using readers::nearestDouble;
using readers::NegativeLengths;
using readers::noTreeNamed;
using readers::noTreeNumbered;
using readers::parsePowerOfTen;
using readers::plural;
using readers::quoted;
using readers::readMatrixFile;
using readers::NameMatching;
using readers::sameTreeName;
using readers::scaleMatrix;
using readers::scaleTree;
using readers::SourceText;
using readers::Tree;
using readers::TreeEntry;
using readers::TreeFileReader;


constexpr std::string_view kProgram = "treeagree-prep";

constexpr const char* kUsage =
    "Usage: treeagree-prep --matrix FILE --tree FILE [OPTION]...\n"
    "Write the input stream of treeagree for a distance matrix and a tree:\n"
    "  treeagree-prep --matrix m.phy --tree t.nwk | treeagree\n";

// -f and --format were the matrix format, which both tools now call
// --matrix-format: treeagree-stats' -f is its output format.
constexpr const char* kFormatRetired =
    "option '-f' ('--format') is now '--matrix-format FORMAT', as in treeagree-stats, "
    "whose --format is its output format";

constexpr const char* kFooter =
    "A FILE of - is standard input (for one of the two files).\n"
    "Messages go to standard error as FILE:LINE:COLUMN: error|warning: TEXT,\n"
    "errors first; the last line counts them.\n"
    "\n"
    "Exit status: 0 when the stream is written (warnings may have been given),\n"
    "1 when the data cannot be given to treeagree as it is, 2 for bad usage or\n"
    "a file that cannot be read or written.\n";


// A matrix is read whole up to this size: 100 languages take well under a
// megabyte, so only junk comes near it.
constexpr std::size_t kMaxMatrixBytes = std::size_t{64} << 20;

// With --prune the matrix may hold more languages than the stream can; it is
// read up to this many.
constexpr std::size_t kMaxPrunedLanguages = 1000;

struct Options {
  std::optional<std::string> matrix;
  std::optional<std::string> tree;
  std::optional<MatrixFormat> format;
  std::optional<std::size_t> treeIndex;
  std::optional<std::string> treeName;
  LengthOptions lengths;
  bool prune = false;
  int64_t scaleMatrix = 0;
  int64_t scaleTree = 0;
  std::optional<Labels> labels;
  std::optional<std::string> legend;
  bool report = false;
  NameMatching nameMatching = NameMatching::kExact;
};

using cli::UsageError;

// Internal nodes with one child (a classification's groups of one member)
// change no path between two leaves, but count against treeagree's limits
// on internal nodes and open nodes: they are folded, their lengths added
// exactly, when they would push the tree past a limit, and with --prune.
void foldSingleChildren(TreeEntry& entry, bool prune, Diagnostics& diagnostics) {
  std::size_t internal = 0, deepest = 0;
  const std::vector<std::uint32_t> depth = entry.tree.depths();
  for (std::size_t k = 0; k < entry.tree.size(); ++k) {
    if (entry.tree.isLeaf(k)) continue;
    ++internal;
    deepest = std::max<std::size_t>(deepest, depth[k] + 1);
  }
  const bool tooBig = internal > kMaxInternalNodes || deepest > kMaxDepth;
  if (!tooBig && !prune) return;
  const std::size_t folded = readers::foldSingleChildNodes(entry.tree);
  if (folded == 0) return;
  diagnostics.fileWarning(
      entry.source->name(),
      plural(folded, "internal node", "internal nodes") + " with one child " +
          (tooBig ? "(of the tree's " + std::to_string(internal) + ", more than treeagree's " +
                        std::to_string(kMaxInternalNodes) + ")"
                  : "(--prune)") +
          " are folded into their children, their lengths added exactly: no path between "
          "two leaves changes");
}

// A matrix of more languages than treeagree holds, against a tree of fewer:
// which languages the tree lacks, when leaving them out (--prune) would
// bring the matrix within the limit; the count alone hides the fix.
void tellLanguagesTheTreeLacks(const SourceText& matrixSource, const Options& options,
                               const TreeEntry& entry, Diagnostics& diagnostics) {
  Matrix whole;
  try {
    whole = readMatrixFile(matrixSource, options.format, kMaxPrunedLanguages,
                           "treeagree-prep --prune reads", "--matrix-format");
  } catch (const InputError&) {
    return;  // refused for another reason, or beyond --prune's limit too
  }
  if (whole.languages.size() <= kMaxLanguages) return;
  whole.nameMatching = options.nameMatching;
  const std::vector<bool> inTree =
      languagesInTree(matchLeaves(whole, entry.tree), whole.languages.size());
  readers::NameList lacking;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < inTree.size(); ++i) {
    if (inTree[i]) {
      ++kept;
    } else {
      lacking.add(whole.languages[i].name);
    }
  }
  const std::size_t count = lacking.count();
  if (count == 0 || kept > kMaxLanguages || kept == 0) return;
  diagnostics.fileError(entry.source->name(),
                        "the tree lacks " + plural(count, "language", "languages") +
                            " of the matrix: " + lacking.text() + "; --prune leaves " +
                            (count == 1 ? "it" : "them") + " out, and treeagree holds the " +
                            std::to_string(kept) + " left");
}

// The help or the version when the arguments ask for it.
std::optional<std::string> parseOptions(const std::vector<std::string>& args, Options& options) {
  std::vector<std::pair<uint64_t, uint64_t>> treeIndex;
  std::optional<NegativeLengths> negative;
  std::optional<int64_t> scaleMatrix, scaleTree;
  const cli::CommandLine line{
      std::string(kProgram),
      kUsage,
      kFooter,
      {cli::matrixOption(options.matrix),
       cli::treeOption(options.tree, "the tree: Newick or NEXUS (TREES block)"),
       cli::matrixFormatOption(options.format),
       cli::treeIndexOption(treeIndex, "N", "take the N-th tree of the file (from 1)"),
       cli::treeNameOption(options.treeName, "take the NEXUS tree of that name"),
       cli::negativeLengthsOption(negative),
       cli::unitLengthsOption(options.lengths.unitLengths),
       cli::pruneOption(options.prune),
       cli::matchNamesOption(options.nameMatching),
       cli::scaleMatrixOption(scaleMatrix),
       cli::scaleTreeOption(scaleTree),
       {0, "labels", "HOW", "cut (names cut to 10 bytes) or auto (unique)",
        [&options](const std::string& v) {
          options.labels = cli::choice("--labels", v, {"cut", "auto"}) == 0 ? Labels::kCut
                                                                            : Labels::kAuto;
        }},
       {0, "legend", "FILE", "write each language's label and name to FILE",
        [&options](const std::string& v) { options.legend = v; }},
       {0, "report", "", "show the counts of untied and tied pairs of pairs",
        [&options](const std::string&) { options.report = true; }}},
      cli::matrixAndTreeFiles(),
      {{"-f", kFormatRetired}, {"--format", kFormatRetired}}};
  switch (line.parse(args)) {
    case cli::Request::kHelp:
      return line.help();
    case cli::Request::kVersion:
      return std::string(kProgram) + " (treeagree) " + TREEAGREE_VERSION + "\n";
    case cli::Request::kRun:
      break;
  }
  if (negative) options.lengths.negative = *negative;
  options.scaleMatrix = scaleMatrix.value_or(0);
  options.scaleTree = scaleTree.value_or(0);
  if (!treeIndex.empty()) {
    // The stream is of one tree.
    if (treeIndex.size() != 1 || treeIndex[0].first != treeIndex[0].second) {
      throw UsageError{
          "option '--tree-index' takes one tree number here: the stream is of one tree "
          "(treeagree-stats runs over many)"};
    }
    options.treeIndex = static_cast<std::size_t>(treeIndex[0].first);
  }
  cli::requireMatrixAndTree(options.matrix, options.tree);
  if (options.treeIndex && options.treeName) {
    throw UsageError{
        "option '--tree-name' picks a tree by name and cannot be combined with '--tree-index'"};
  }
  if (options.legend) {
    for (const std::string* input : {&*options.matrix, &*options.tree}) {
      if (readers::sameFile(*options.legend, *input)) {
        throw UsageError{"the legend file '" + *options.legend + "' is the " +
                         (input == &*options.matrix ? "matrix" : "tree") +
                         " file; writing it would destroy that input"};
      }
    }
  }
  return std::nullopt;
}

std::string displayName(const std::string& path) { return path == "-" ? "<stdin>" : path; }

// The tree the options pick from the tree file. A file of several trees
// needs a pick: the statistics of one tree of a sample are no summary of it.
// A read the system refuses (a directory, an I/O error) is no fault of the
// data: its reason goes to `unreadable`, for the exit status of a file that
// cannot be read.
std::optional<TreeEntry> pickTree(TreeFileReader& reader, const Options& options,
                                  Diagnostics& diagnostics, std::optional<std::string>& unreadable) {
  try {
    std::optional<TreeEntry> first = reader.next();
    if (options.treeIndex || options.treeName) {
      std::size_t count = 0;
      std::optional<TreeEntry> named;
      std::size_t sameName = 0;
      for (std::optional<TreeEntry> entry = std::move(first); entry; entry = reader.next()) {
        count = entry->index;
        if (options.treeIndex && entry->index == *options.treeIndex) return entry;
        // A name picks a tree only when no other tree bears it.
        if (options.treeName && sameTreeName(entry->name, *options.treeName) &&
            sameName++ == 0) {
          named = std::move(entry);
        }
      }
      if (sameName == 1) return named;
      if (sameName > 1) {
        diagnostics.fileError(reader.fileName(),
                              std::to_string(sameName) + " trees are named " +
                                  quoted(*options.treeName) + ", the first is tree " +
                                  std::to_string(named->index) +
                                  "; take one with --tree-index N (1 to " +
                                  std::to_string(count) + ")");
        return std::nullopt;
      }
      diagnostics.fileError(
          reader.fileName(),
          options.treeIndex ? noTreeNumbered(*options.treeIndex, count)
                            : noTreeNamed(*options.treeName, reader.isNexus()));
      return std::nullopt;
    }
    std::size_t count = 1;
    while (std::optional<TreeEntry> more = reader.next()) count = more->index;
    if (count == 1) return first;
    diagnostics.fileError(reader.fileName(),
                          "the file holds " + std::to_string(count) +
                              " trees; take one with --tree-index N (1 to " +
                              std::to_string(count) + ")" +
                              (reader.isNexus() ? " or --tree-name NAME" : "") +
                              " (treeagree-stats runs over all of them)");
  } catch (const FileError& e) {
    if (e.line == 0) {
      unreadable = e.message;
    } else {
      diagnostics.error(e);
    }
  }
  return std::nullopt;
}

// Drops the languages the tree lacks and the leaves the matrix lacks, with
// a warning that names them; false (with an error) when that drops all.
bool prune(Matrix& matrix, const SourceText& matrixSource, TreeEntry& entry,
           Diagnostics& diagnostics) {
  const LeafMatch match = matchLeaves(matrix, entry.tree);
  const std::vector<bool> inTree = languagesInTree(match, matrix.languages.size());
  if (std::find(inTree.begin(), inTree.end(), true) == inTree.end()) {
    diagnostics.fileError(entry.source->name(),
                          "no leaf of the tree names a language of the matrix, so --prune "
                          "would leave nothing");
    return false;
  }
  leaveOutLanguages(matrixSource.name(), matrix, inTree, diagnostics);
  leaveOutLeaves(entry.source->name(), entry.tree, leavesInMatrix(match, entry.tree),
                 diagnostics);
  return true;
}

// A stream written for the options, with what the checks of it need.
struct WrittenStream {
  std::optional<std::string> stream;
  std::vector<LegendEntry> legend;
  std::vector<double> pathLengths;  // in the stream's pair order
};

// The path length of every two languages, in the stream's pair order ((2,1),
// (3,1), (3,2), ...), summed in double precision along the path from the
// lengths as written (a missing one as 0): the lengths the tree means, for
// telling which pairs of treeagree's series differ only by its rounding.
// Empty unless every language is one leaf of the tree.
std::vector<double> pathLengths(const Matrix& matrix, const Tree& tree) {
  const std::size_t n = matrix.languages.size();
  const std::vector<std::uint32_t> parent = tree.parents();
  const std::vector<std::uint32_t> depth = tree.depths();
  const LeafMatch match = matchLeaves(matrix, tree);
  std::vector<std::optional<std::size_t>> leafOf(n);
  for (std::size_t k = 0; k < tree.size(); ++k) {
    if (!tree.isLeaf(k) || !match.languageOf[k]) continue;
    if (leafOf[*match.languageOf[k]]) return {};
    leafOf[*match.languageOf[k]] = k;
  }
  for (const std::optional<std::size_t>& leaf : leafOf) {
    if (!leaf) return {};
  }
  // Each node's length as a double, once, for the many paths through it.
  std::vector<double> length(tree.size(), 0.0);
  for (std::size_t k = 0; k < tree.size(); ++k) {
    if (std::optional<readers::Decimal> value = tree.lengthValue(k)) length[k] = nearestDouble(*value);
  }
  std::vector<double> lengths;
  lengths.reserve(n * (n - 1) / 2);
  for (std::size_t i = 1; i < n; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      std::size_t a = *leafOf[i];
      std::size_t b = *leafOf[j];
      double sum = 0;
      // A node's depth counts the internal nodes above it: climb the deeper
      // one until the two meet.
      while (a != b) {
        const bool upA = depth[a] > depth[b] || (depth[a] == depth[b] && a > b);
        std::size_t& up = upA ? a : b;
        sum += length[up];
        up = parent[up];
      }
      lengths.push_back(sum);
    }
  }
  return lengths;
}

// The stream for the two files with the matrix and the tree scaled by the
// given powers of ten (on copies; the originals stay as read).
WrittenStream writeScaledStream(const SourceText& matrixSource, const Matrix& matrix,
                                const TreeEntry& entry, int64_t matrixPower, int64_t treePower,
                                const StreamOptions& streamOptions, Diagnostics& diagnostics) {
  Matrix m = matrix;
  Tree t = entry.tree;
  if (matrixPower != 0) scaleMatrix(m, matrixPower);
  if (treePower != 0) scaleTree(t, treePower);
  WrittenStream built;
  built.stream = writeStream(matrixSource, m, *entry.source, t, diagnostics, streamOptions,
                             &built.legend);
  if (built.stream) built.pathLengths = pathLengths(m, t);
  return built;
}

// The scales to suggest when the band ties too much: every power of ten
// from 1 to 10000 for each of the two series; of those that leave the band
// within 1 % of the pairs of pairs of the fewest ties any of them leaves,
// the smallest change. A scale under which treeagree's rounding of equal
// path lengths orders more pairs of pairs is no fix: it trades ties of the
// band for orders that the tree does not hold.
std::string bandAdvice(const SourceText& matrixSource, const Matrix& matrix,
                       const TreeEntry& entry, const Options& options,
                       const StreamOptions& streamOptions, const StreamStatistics& base,
                       std::size_t baseWarnings) {
  const int64_t tiedByBand = base.tiedByBand;
  std::vector<engine::BandTrial> tried;
  int64_t pairsOfPairs = 0;
  for (int64_t m = 0; m <= engine::kBandTrialPowers; ++m) {
    for (int64_t t = 0; t <= engine::kBandTrialPowers; ++t) {
      if (m == 0 && t == 0) continue;
      Diagnostics quiet;
      WrittenStream built =
          writeScaledStream(matrixSource, matrix, entry, options.scaleMatrix + m,
                            options.scaleTree + t, streamOptions, quiet);
      // A scale that makes more values round is no fix.
      if (!built.stream || quiet.warnings() > baseWarnings) continue;
      std::optional<StreamStatistics> s = streamStatistics(*built.stream, &built.pathLengths);
      if (!s || s->orderedByRounding > base.orderedByRounding) continue;
      pairsOfPairs = s->pairsOfPairs;
      tried.push_back({m, t, s->tiedByBand});
    }
  }
  return engine::bandAdvice(tried, tiedByBand, pairsOfPairs, options.scaleMatrix,
                            options.scaleTree);
}

}  // namespace

int runPrep(const std::vector<std::string>& args, const PrepFiles& files, std::string& out,
            std::string& err) {
  Options options;
  try {
    if (std::optional<std::string> text = parseOptions(args, options)) {
      out = *text;
      return kExitOk;
    }
  } catch (const UsageError& e) {
    err = cli::usageMessage(std::string(kProgram), e.message);
    return kExitBadUsage;
  }

  // A file the system will not give is no fault of the data.
  auto cannotRead = [&err](const std::string& path, const std::string& why) {
    err = std::string(kProgram) + ": cannot read " + displayName(path) + ": " + why + "\n";
    return kExitBadUsage;
  };
  std::string matrixBytes;
  std::string why;
  if (!files.read(*options.matrix, kMaxMatrixBytes, matrixBytes, why)) {
    return cannotRead(*options.matrix, why);
  }
  std::unique_ptr<ByteSource> treeBytes = files.open(*options.tree, why);
  if (!treeBytes) return cannotRead(*options.tree, why);
  const SourceText matrixSource(displayName(*options.matrix), std::move(matrixBytes));
  TreeFileReader treeReader(displayName(*options.tree), std::move(treeBytes));

  Diagnostics diagnostics;
  std::optional<Matrix> matrix;
  try {
    matrix = readMatrixFile(matrixSource, options.format,
                            options.prune ? kMaxPrunedLanguages : kMaxLanguages,
                            options.prune ? "treeagree-prep --prune reads" : "treeagree holds",
                            "--matrix-format",
                            options.prune ? "treeagree-stats reads up to 65535 languages"
                                          : "--prune keeps only the tree's languages, and "
                                            "treeagree-stats reads up to 65535");
    matrix->nameMatching = options.nameMatching;
  } catch (const InputError& e) {
    diagnostics.error(matrixSource, e.offset, e.message);
  }
  std::optional<std::string> unreadable;
  std::optional<TreeEntry> entry = pickTree(treeReader, options, diagnostics, unreadable);
  if (unreadable) return cannotRead(*options.tree, *unreadable);
  if (!matrix && !options.prune && entry) {
    tellLanguagesTheTreeLacks(matrixSource, options, *entry, diagnostics);
  }

  StreamOptions streamOptions;
  streamOptions.labels = options.labels.value_or(Labels::kCut);
  WrittenStream built;
  std::optional<StreamStatistics> statistics;
  if (matrix && entry) {
    applyLengthOptions(*entry->source, entry->tree, options.lengths, diagnostics);
    if (options.prune && !prune(*matrix, matrixSource, *entry, diagnostics)) entry.reset();
  }
  if (matrix && entry) foldSingleChildren(*entry, options.prune, diagnostics);
  if (matrix && entry) {
    const std::size_t warningsBefore = diagnostics.warnings();
    built = writeScaledStream(matrixSource, *matrix, *entry, options.scaleMatrix,
                              options.scaleTree, streamOptions, diagnostics);
    const std::size_t buildWarnings = diagnostics.warnings() - warningsBefore;
    if (built.stream) {
      statistics = streamStatistics(*built.stream, &built.pathLengths);
      if (statistics && statistics->orderedByRounding > 0) {
        diagnostics.fileWarning(
            std::string(kProgram),
            std::to_string(statistics->orderedByRounding) + " of the " +
                std::to_string(statistics->pairsOfPairs) +
                " pairs of pairs are ordered only by treeagree's single-precision rounding of "
                "two path lengths that are equal in the tree: the values are so large that "
                "the last bits of a sum, times a change of the distances, leave the band; a "
                "smaller --scale-tree or --scale-matrix leaves them tied");
      }
      if (!statistics) {
        diagnostics.fileWarning(
            std::string(kProgram),
            "treeagree cannot compute its statistics for this stream: a product of two "
            "changes exceeds its single precision (it stops with M6104); --scale-matrix or "
            "--scale-tree with a power of ten below 1 makes the values smaller");
      } else if (engine::bandTiesTooMany(statistics->tiedByBand, statistics->pairsOfPairs)) {
        const std::string advice =
            bandAdvice(matrixSource, *matrix, *entry, options, streamOptions, *statistics,
                       buildWarnings);
        diagnostics.fileWarning(
            std::string(kProgram),
            engine::bandWarning(statistics->tiedByBand, statistics->pairsOfPairs, advice));
      }
    }
  }
  err = diagnostics.text();
  if (options.report && statistics) {
    err += std::string(kProgram) + ": " + std::to_string(statistics->pairsOfPairs) +
           " pairs of pairs: " + std::to_string(statistics->untied) + " untied, " +
           std::to_string(statistics->tiedByBand) + " tied by the band, " +
           std::to_string(statistics->tiedByEquality) + " tied by equality\n";
  }
  if (built.stream && options.legend) {
    std::string legend = "label\tname\n";
    for (const LegendEntry& e : built.legend) legend += e.first + "\t" + e.second + "\n";
    if (!files.write(*options.legend, legend, why)) {
      err += std::string(kProgram) + ": cannot write " + *options.legend + ": " + why + "\n";
      return kExitBadUsage;
    }
  }
  if (diagnostics.errors() + diagnostics.warnings() > 0) {
    err += std::string(kProgram) + ": " +
           plural(diagnostics.errors(), "error", "errors") + ", " +
           plural(diagnostics.warnings(), "warning", "warnings") +
           (built.stream ? "; the stream is written\n" : "; no stream is written\n");
  }
  if (!built.stream) return kExitBadData;
  out = std::move(*built.stream);
  return kExitOk;
}

int runPrep(const std::vector<std::string>& args, const FileReader& readFile, std::string& out,
            std::string& err) {
  PrepFiles files;
  files.read = [&readFile](const std::string& path, std::size_t maxBytes, std::string& bytes,
                           std::string& error) {
    if (!readFile(path, bytes, error)) return false;
    if (bytes.size() > maxBytes) {
      error = "the file is too large";
      return false;
    }
    return true;
  };
  files.open = [&readFile](const std::string& path,
                           std::string& error) -> std::unique_ptr<ByteSource> {
    std::string bytes;
    if (!readFile(path, bytes, error)) return nullptr;
    return memoryByteSource(std::move(bytes));
  };
  files.write = [](const std::string&, const std::string&, std::string& error) {
    error = "no files are written here";
    return false;
  };
  return runPrep(args, files, out, err);
}

}  // namespace treeagree::prep
