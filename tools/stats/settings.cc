#include "settings.h"

#include <algorithm>
#include <cctype>
#include <thread>
#include <tuple>

#include "cli/usage_error.h"
#include "cli/values.h"
#include "readers/scale.h"

namespace treeagree::stats {

using cli::UsageError;
using cli::wholeNumber;

Settings settingsOf(const Options& o,
                    const std::function<bool(const std::string& path)>& reopenable) {
  Settings s;
  if (!o.versus.empty()) {
    if (!o.stream.empty() || !o.tree.empty()) {
      throw UsageError{"'--versus' compares the matrix with a second matrix in place of a " +
                       std::string(o.tree.empty() ? "stream (--stream)" : "tree (--tree)") +
                       "; give one of them"};
    }
    if (o.matrix.empty()) throw UsageError{"no matrix file given (--matrix FILE)"};
    if (o.matrix == "-" && o.versus == "-") {
      throw UsageError{"the two matrices cannot both be standard input"};
    }
    if (!o.burnin.empty() || !o.thin.empty() || !o.treeIndex.empty() || !o.treeName.empty() ||
        o.unitLengths || !o.negativeLengths.empty() || !o.scaleTree.empty()) {
      throw UsageError{
          "'--burnin', '--thin', '--tree-index', '--tree-name', '--unit-lengths', "
          "'--negative-lengths' and '--scale-tree' apply to trees, not to a second matrix "
          "(--versus)"};
    }
    s.versus = o.versus;
  } else if (o.stream.empty() == (o.matrix.empty() && o.tree.empty())) {
    if (o.stream.empty()) {
      throw UsageError{
          "give a matrix and a tree (--matrix FILE --tree FILE), two matrices "
          "(--matrix FILE --versus FILE) or a stream (--stream FILE)"};
    }
    throw UsageError{"give either a stream (--stream) or a matrix and a tree, not both"};
  }
  if (o.versus.empty() && o.stream.empty()) {
    if (o.matrix.empty()) throw UsageError{"no matrix file given (--matrix FILE)"};
    if (o.tree.empty()) throw UsageError{"no tree file given (--tree FILE)"};
    if (o.matrix == "-" && o.tree == "-") {
      throw UsageError{"the matrix and the tree cannot both be standard input"};
    }
  } else if (!o.burnin.empty() || !o.thin.empty() || !o.treeIndex.empty() ||
             !o.treeName.empty()) {
    throw UsageError{
        "a stream holds one tree; '--burnin', '--thin', '--tree-index' and "
        "'--tree-name' pick trees of a tree file"};
  }
  s.matrix = o.matrix;
  s.tree = o.tree;
  s.stream = o.stream;
  s.nullFile = o.nullFile;
  s.plotFile = o.plotFile;
  if (!o.matrixFormat.empty()) {
    if (o.matrixFormat == "phylip") {
      s.matrixFormat = readers::MatrixFormat::kPhylip;
    } else if (o.matrixFormat == "csv") {
      s.matrixFormat = readers::MatrixFormat::kCsv;
    } else if (o.matrixFormat == "nexus") {
      s.matrixFormat = readers::MatrixFormat::kNexus;
    } else {
      throw UsageError{"unknown matrix format '" + o.matrixFormat + "' (phylip, csv or nexus)"};
    }
  }
  if (o.negativeLengths == "zero") {
    s.lengths.negative = readers::NegativeLengths::kZero;
  } else if (!o.negativeLengths.empty() && o.negativeLengths != "refuse") {
    throw UsageError{"unknown value '" + o.negativeLengths +
                     "' of --negative-lengths (refuse or zero)"};
  }
  s.lengths.unitLengths = o.unitLengths;
  s.prune = o.prune;
  for (auto [name, text, power] : {std::tuple{"--scale-matrix", &o.scaleMatrix, &s.scaleMatrix},
                                   std::tuple{"--scale-tree", &o.scaleTree, &s.scaleTree}}) {
    if (text->empty()) continue;
    const std::optional<int64_t> p = readers::parsePowerOfTen(*text);
    if (!p) {
      throw UsageError{"option '" + std::string(name) +
                       "' takes a power of ten (such as 1000 or 0.01), not '" + *text + "'"};
    }
    *power = *p;
  }
  if (!o.stream.empty() && (o.prune || o.unitLengths || !o.negativeLengths.empty() ||
                            !o.scaleMatrix.empty() || !o.scaleTree.empty())) {
    throw UsageError{
        "'--prune', '--unit-lengths', '--negative-lengths' and the scales apply "
        "to a matrix and a tree file, not to a stream"};
  }
  s.permutations = wholeNumber("--permutations", o.permutations, 0, 100000000);
  s.seed = wholeNumber("--seed", o.seed, 0, UINT64_MAX);
  if (o.alternative == "greater") {
    s.alternative = Alternative::kGreater;
  } else if (o.alternative == "less") {
    s.alternative = Alternative::kLess;
  } else if (o.alternative == "two-sided" || o.alternative == "two.sided") {
    s.alternative = Alternative::kTwoSided;
  } else {
    throw UsageError{"unknown alternative '" + o.alternative +
                     "' (greater, less or two-sided, also written two.sided as in R)"};
  }
  if (o.format == "table") {
    s.format = Format::kTable;
  } else if (o.format == "tsv") {
    s.format = Format::kTsv;
  } else if (o.format == "json") {
    s.format = Format::kJson;
  } else {
    throw UsageError{"unknown output format '" + o.format + "' (table, tsv or json)"};
  }
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  s.threads = o.threads.empty()
                  ? cores
                  : static_cast<unsigned>(wholeNumber("--threads", o.threads, 1, 1024));
  s.selection = treeSelection(o.burnin, o.thin, o.treeIndex, o.treeName);
  // The number of trees takes a pass over the file before the run's own: a
  // pipe (standard input, `<(zcat run.trees.gz)`) is empty the second time.
  if (s.selection.burninPercent && !reopenable(o.tree)) {
    throw UsageError{
        "a burn-in in percent needs the number of trees, so a tree file rather than "
        "standard input or a pipe"};
  }
  // The picture is SVG, whatever the name: a name asking for another format
  // would hold SVG under a misleading extension.
  if (!o.plotFile.empty()) {
    const std::string& p = o.plotFile;
    const std::size_t dot = p.rfind('.');
    std::string extension = dot == std::string::npos || p.find('/', dot) != std::string::npos
                                ? ""
                                : p.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != "svg") {
      throw UsageError{"option '--plot' writes SVG, so its file name ends in '.svg', not '" + p +
                       "' (rsvg-convert -o x.png x.svg makes a PNG of it)"};
    }
  }
  if (!o.plotFile.empty() && !o.versus.empty() && o.plotFile == o.versus) {
    throw UsageError{"'--plot' and '--versus' name the same file"};
  }
  if (!o.plotFile.empty() && o.plotFile == o.nullFile) {
    throw UsageError{"'--plot' and '--null' name the same file"};
  }
  s.progress = !o.noProgress;
  std::string why;
  std::optional<std::vector<Method>> methods = parseMethods(o.methods, why);
  if (!methods) throw UsageError{"option '--method': " + why};
  s.methods = std::move(*methods);
  if (!o.control.empty()) {
    if (!o.stream.empty()) {
      throw UsageError{"'--control' matches its languages by name, which a stream does not give"};
    }
    if (s.wantsCounts()) {
      throw UsageError{
          "'--control' gives partial correlations, of tau-b, spearman or pearson "
          "(--method), not of gamma or tau-a"};
    }
    for (const std::string* other : {&o.matrix, &o.tree, &o.versus}) {
      if (o.control == "-" && *other == "-") {
        throw UsageError{"the control matrix and another file cannot both be standard input"};
      }
    }
    s.control = o.control;
  }
  // The picture's histogram is GAMMA's.
  if (!o.plotFile.empty() && std::find(s.methods.begin(), s.methods.end(), Method::kGamma) ==
                                 s.methods.end()) {
    throw UsageError{"option '--plot' draws the histogram of GAMMA; add gamma to '--method'"};
  }
  return s;
}

bool Settings::wantsCounts() const {
  return std::any_of(methods.begin(), methods.end(), countsMethod);
}

std::vector<Method> Settings::exactMethods() const {
  std::vector<Method> out;
  for (Method m : methods) {
    if (!countsMethod(m)) out.push_back(m);
  }
  return out;
}

}  // namespace treeagree::stats
