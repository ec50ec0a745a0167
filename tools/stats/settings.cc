/*
 * Turns the parsed options into the Settings a run works from, or throws UsageError at a
 * combination that cannot run. The kind of run is settled first (matrix against matrix, matrix
 * against tree, or a stream), and later checks lean on that. The options are then copied with
 * their defaults, and a check that needs a derived value, such as the tree selection or the method
 * list, comes after the step that fills it. The two queries at the end split the method list, and
 * settingsOf calls them on its own half-filled result.
 */
#include "settings.h"

#include <algorithm>
#include <cctype>
#include <thread>

#include "cli/shared_options.h"
#include "cli/usage_error.h"

namespace treeagree::stats {

using cli::UsageError;

Settings settingsOf(const Options& o,
                    const std::function<bool(const std::string& path)>& reopenable) {
  Settings s;
  // Set when an option picks trees out of a tree file; both a second matrix and a stream refuse
  // such options below.
  const bool picked = o.burnin || o.thin || !o.treeIndex.empty() || o.treeName;
  if (o.versus) {
    if (o.stream || o.tree) {
      throw UsageError{"'--versus' compares the matrix with a second matrix in place of a " +
                       std::string(o.tree ? "tree (--tree)" : "stream (--stream)") +
                       "; give one of them"};
    }
    if (!o.matrix) throw UsageError{"no matrix file given (--matrix FILE)"};
    if (*o.matrix == "-" && *o.versus == "-") {
      throw UsageError{"the two matrices cannot both be standard input"};
    }
    if (picked || o.unitLengths || o.negativeLengths || o.scaleTree) {
      throw UsageError{
          "'--burnin', '--thin', '--tree-index', '--tree-name', '--unit-lengths', "
          "'--negative-lengths' and '--scale-tree' apply to trees, not to a second matrix "
          "(--versus)"};
    }
    s.versus = *o.versus;
  } else if (!o.stream == (!o.matrix && !o.tree)) {
    // Two cases lead here: no stream, matrix or tree at all, or a stream together with a matrix or
    // a tree. `!o.stream` tells them apart. A matrix or a tree alone does not come here but goes
    // on to requireMatrixAndTree.
    if (!o.stream) {
      throw UsageError{
          "give a matrix and a tree (--matrix FILE --tree FILE), two matrices "
          "(--matrix FILE --versus FILE) or a stream (--stream FILE)"};
    }
    throw UsageError{"give either a stream (--stream) or a matrix and a tree, not both"};
  }
  if (!o.versus && !o.stream) {
    cli::requireMatrixAndTree(o.matrix, o.tree);
  } else if (o.stream && picked) {
    throw UsageError{
        "a stream holds one tree; '--burnin', '--thin', '--tree-index' and "
        "'--tree-name' pick trees of a tree file"};
  }
  s.matrix = o.matrix.value_or("");
  s.tree = o.tree.value_or("");
  s.stream = o.stream.value_or("");
  s.nullFile = o.nullFile.value_or("");
  s.plotFile = o.plotFile.value_or("");
  s.matrixFormat = o.matrixFormat;
  s.nameMatching = o.nameMatching;
  s.lengths.negative = o.negativeLengths.value_or(readers::NegativeLengths::kRefuse);
  s.lengths.unitLengths = o.unitLengths;
  s.prune = o.prune;
  // The scales are powers of ten, so the default 0 multiplies by 1.
  s.scaleMatrix = o.scaleMatrix.value_or(0);
  s.scaleTree = o.scaleTree.value_or(0);
  if (o.stream && (o.prune || o.unitLengths || o.negativeLengths || o.scaleMatrix ||
                   o.scaleTree)) {
    throw UsageError{
        "'--prune', '--unit-lengths', '--negative-lengths' and the scales apply "
        "to a matrix and a tree file, not to a stream"};
  }
  s.permutations = o.permutations.value_or(999);
  s.seed = o.seed.value_or(kDefaultSeed);
  s.alternative = o.alternative.value_or(Alternative::kGreater);
  s.format = o.format.value_or(Format::kTable);
  // hardware_concurrency() may return 0 when the count is not known; the maximum with 1 keeps at
  // least one thread.
  s.threads = o.threads.value_or(std::max(1u, std::thread::hardware_concurrency()));
  // Has to precede the burn-in check, which reads `burninPercent` from the result.
  s.selection = treeSelection(o.burnin.value_or(""), o.thin.value_or(""), o.treeIndex,
                              o.treeName.value_or(""));
  // The number of trees takes a pass over the file before the run's own: a
  // pipe (standard input, `<(zcat run.trees.gz)`) is empty the second time.
  if (s.selection.burninPercent && !reopenable(s.tree)) {
    throw UsageError{
        "a burn-in in percent needs the number of trees, so a tree file rather than "
        "standard input or a pipe"};
  }
  // The picture is SVG, whatever the name: a name asking for another format
  // would hold SVG under a misleading extension.
  if (o.plotFile) {
    const std::string& p = *o.plotFile;
    // A slash after the last dot means that the dot belongs to a directory: "out.d/plot" has no
    // extension, while "out.d/plot.SVG" gives "SVG", lowered to "svg" and accepted.
    const std::size_t dot = p.rfind('.');
    std::string extension = dot == std::string::npos || p.find('/', dot) != std::string::npos
                                ? ""
                                : p.substr(dot + 1);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char of a non-ASCII name can have.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != "svg") {
      throw UsageError{"option '--plot' writes SVG, so its file name ends in '.svg', not '" + p +
                       "' (rsvg-convert -o x.png x.svg makes a PNG of it)"};
    }
  }
  // Two absent optionals compare equal, so `o.plotFile` is tested first; otherwise a run with
  // neither option would be refused.
  if (o.plotFile && o.plotFile == o.versus) {
    throw UsageError{"'--plot' and '--versus' name the same file"};
  }
  if (o.plotFile && o.plotFile == o.nullFile) {
    throw UsageError{"'--plot' and '--null' name the same file"};
  }
  s.progress = !o.noProgress;
  std::string why;
  std::optional<std::vector<Method>> methods =
      parseMethods(o.methods.value_or("gamma,tau-a"), why);
  if (!methods) throw UsageError{"option '--method': " + why};
  // wantsCounts() and exactMethods() read this list, so it must be in place before the
  // '--languages' and '--correlogram' checks.
  s.methods = std::move(*methods);
  if (o.missingPairwise) {
    // treeagree's records read a blank distance as 0, so a stream has a
    // distance for every pair: nothing would be left out.
    if (o.stream) {
      throw UsageError{
          "'--missing pairwise' cannot be combined with '--stream': treeagree's input stream "
          "has no missing value (a blank distance reads as 0), so every pair has a distance; "
          "give the matrix with its missing cells (NA) and the tree file (-m, -t) instead"};
    }
    s.missingPairwise = true;
  }
  if (o.languagesFile) {
    if (!s.wantsCounts()) {
      throw UsageError{"option '--languages' counts treeagree's classification; give gamma or "
                       "tau-a with '--method'"};
    }
    // `languagesFile` is known to be set here, so an absent '--null' or '--plot' compares unequal
    // and passes.
    if (o.languagesFile == o.nullFile || o.languagesFile == o.plotFile) {
      throw UsageError{"'--languages' names the same file as '--null' or '--plot'"};
    }
    s.languagesFile = *o.languagesFile;
  }
  if (o.correlogram) {
    // The default methods, gamma and tau-a, leave this list empty and are refused;
    // "gamma,spearman" leaves spearman and passes.
    if (s.exactMethods().empty()) {
      throw UsageError{
          "option '--correlogram' correlates by tau-b, spearman or pearson; give one of them "
          "with '--method'"};
    }
    if (o.control) {
      throw UsageError{"option '--correlogram' gives plain, not partial, correlations; it "
                       "cannot be combined with '--control'"};
    }
    s.correlogram = static_cast<uint32_t>(*o.correlogram);
  }
  if (o.strata) {
    // Standard input can be read only once. An absent option never equals "-", so the list needs
    // no test for presence. The control is in it, which is why the block for '--control' does not
    // look at the strata again.
    for (const std::optional<std::string>* other :
         {&o.matrix, &o.tree, &o.versus, &o.control, &o.stream}) {
      if (*o.strata == "-" && *other == "-") {
        throw UsageError{"the strata file and another file cannot both be standard input"};
      }
    }
    s.strata = *o.strata;
  }
  if (o.control) {
    if (o.stream) {
      throw UsageError{"'--control' matches its languages by name, which a stream does not give"};
    }
    // The stream is left out of this list because a control with a stream has already been
    // refused.
    for (const std::optional<std::string>* other : {&o.matrix, &o.tree, &o.versus}) {
      if (*o.control == "-" && *other == "-") {
        throw UsageError{"the control matrix and another file cannot both be standard input"};
      }
    }
    s.control = *o.control;
  }
  return s;
}

// One method that needs counts is enough; an empty list gives false.
bool Settings::wantsCounts() const {
  return std::any_of(methods.begin(), methods.end(), countsMethod);
}

// The complement of wantsCounts()'s test, method by method: {pearson, gamma, tau-b} gives
// {pearson, tau-b}. A mixed list therefore makes wantsCounts() true and this list non-empty at
// once.
std::vector<Method> Settings::exactMethods() const {
  std::vector<Method> out;
  for (Method m : methods) {
    if (!countsMethod(m)) out.push_back(m);
  }
  return out;
}

}  // namespace treeagree::stats
