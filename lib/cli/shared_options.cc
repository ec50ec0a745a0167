/*
 * Builds the option descriptions for a matrix and a tree file. Each function returns an Option
 * with its letter (0 where it has none), name, value word and help, and a callback that stores
 * through a reference to the caller's variable, which must therefore outlive the Option. Values
 * that need checking go through values.h, whose UsageError leaves the variable as it was.
 * requireMatrixAndTree reads the stored paths, so it belongs after the callbacks have run.
 */
#include "cli/shared_options.h"

#include "cli/usage_error.h"
#include "cli/values.h"

namespace treeagree::cli {

Option matrixOption(std::optional<std::string>& path) {
  return {'m', "matrix", "FILE", "the distance matrix: PHYLIP, CSV or NEXUS",
          [&path](const std::string& v) { path = v; }};
}

Option treeOption(std::optional<std::string>& path, const std::string& help) {
  return {'t', "tree", "FILE", help, [&path](const std::string& v) { path = v; }};
}

Option matrixFormatOption(std::optional<readers::MatrixFormat>& format) {
  return {0, "matrix-format", "FORMAT",
          "phylip, csv, nexus, mega or long (detected when not given)",
          [&format](const std::string& v) {
            // Kept in the order of the words given to choice(), whose index picks the entry:
            // "nexus" is index 2 and gives kNexus. The two lists must change together.
            static const readers::MatrixFormat kFormats[] = {
                readers::MatrixFormat::kPhylip, readers::MatrixFormat::kCsv,
                readers::MatrixFormat::kNexus, readers::MatrixFormat::kMega,
                readers::MatrixFormat::kLong};
            format = kFormats[choice("--matrix-format", v,
                                     {"phylip", "csv", "nexus", "mega", "long"})];
          }};
}

Option matchNamesOption(readers::NameMatching& matching) {
  return {0, "match-names", "HOW",
          "exact (the default) or ignore-case (case and blanks too)",
          [&matching](const std::string& v) {
            // choice() has thrown for a word not in its list, so a nonzero index can only be
            // "ignore-case"; a third word would fall to kIgnoreCase too.
            matching = choice("--match-names", v, {"exact", "ignore-case"}) == 0
                           ? readers::NameMatching::kExact
                           : readers::NameMatching::kIgnoreCase;
          }};
}

Option treeIndexOption(std::vector<std::pair<uint64_t, uint64_t>>& ranges,
                       const std::string& value, const std::string& help) {
  // The whole list is assigned, so a repeated option replaces the earlier ranges instead of adding
  // to them.
  return {0, "tree-index", value, help,
          [&ranges](const std::string& v) { ranges = treeNumbers("--tree-index", v); }};
}

Option treeNameOption(std::optional<std::string>& name, const std::string& help) {
  return {0, "tree-name", "NAME", help, [&name](const std::string& v) { name = v; }};
}

Option negativeLengthsOption(std::optional<readers::NegativeLengths>& negative) {
  return {0, "negative-lengths", "HOW", "refuse (the default) or zero: make them 0",
          [&negative](const std::string& v) {
            // Stored even for "refuse", so an empty optional still means that the option was not
            // given.
            negative = choice("--negative-lengths", v, {"refuse", "zero"}) == 0
                           ? readers::NegativeLengths::kRefuse
                           : readers::NegativeLengths::kZero;
          }};
}

Option unitLengthsOption(bool& unit) {
  return {0, "unit-lengths", "", "give every branch the length 1",
          [&unit](const std::string&) { unit = true; }};
}

Option pruneOption(bool& prune) {
  return {0, "prune", "", "drop the languages and leaves one file lacks", [&prune](const std::string&) { prune = true; }};
}

// Keeps the exponent, not the factor: 1000 is stored as 3.
Option scaleMatrixOption(std::optional<int64_t>& power) {
  return {0, "scale-matrix", "K", "multiply the distances by K, a power of ten",
          [&power](const std::string& v) { power = powerOfTen("--scale-matrix", v); }};
}

Option scaleTreeOption(std::optional<int64_t>& power) {
  return {0, "scale-tree", "K", "multiply the branch lengths by K, a power of ten",
          [&power](const std::string& v) { power = powerOfTen("--scale-tree", v); }};
}

std::vector<FileOption> matrixAndTreeFiles() {
  return {{"the matrix", 'm', "matrix"}, {"the tree file", 't', "tree"}};
}

void requireMatrixAndTree(const std::optional<std::string>& matrix,
                          const std::optional<std::string>& tree) {
  if (!matrix) throw UsageError{"no matrix file given (--matrix FILE)"};
  if (!tree) throw UsageError{"no tree file given (--tree FILE)"};
  // Both paths are known to be set here. A single "-" passes; two would have to share one stream.
  if (*matrix == "-" && *tree == "-") {
    throw UsageError{"the matrix and the tree cannot both be standard input"};
  }
}

}  // namespace treeagree::cli
