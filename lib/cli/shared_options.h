// The options treeagree-prep and treeagree-stats both take, defined once:
// the same names, short letters, values, checks and messages in both. Each
// keeps its value in the variable it is given.
//
// The short letters: -m the matrix, -t the tree file; the matrix format is
// --matrix-format in both tools (-f and --format are treeagree-stats' output
// format, and treeagree-prep writes one format only).
#ifndef TREEAGREE_LIB_CLI_SHARED_OPTIONS_H_
#define TREEAGREE_LIB_CLI_SHARED_OPTIONS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/command_line.h"
#include "readers/lengths.h"
#include "readers/matrix.h"

namespace treeagree::cli {

Option matrixOption(std::optional<std::string>& path);
Option treeOption(std::optional<std::string>& path, const std::string& help);
Option matrixFormatOption(std::optional<readers::MatrixFormat>& format);
// Tree numbers and ranges (treeagree-prep takes one number).
Option treeIndexOption(std::vector<std::pair<uint64_t, uint64_t>>& ranges,
                       const std::string& value, const std::string& help);
Option treeNameOption(std::optional<std::string>& name, const std::string& help);
Option negativeLengthsOption(std::optional<readers::NegativeLengths>& negative);
Option unitLengthsOption(bool& unit);
Option pruneOption(bool& prune);
// How leaves are matched to languages: exact (the default) or ignore-case.
Option matchNamesOption(readers::NameMatching& matching);
// Powers of ten (values.h: powerOfTen).
Option scaleMatrixOption(std::optional<int64_t>& power);
Option scaleTreeOption(std::optional<int64_t>& power);

// The arguments that are no option, answered with the option they need.
std::vector<FileOption> matrixAndTreeFiles();

// The checks of a matrix and a tree file given together.
void requireMatrixAndTree(const std::optional<std::string>& matrix,
                          const std::optional<std::string>& tree);

}  // namespace treeagree::cli

#endif  // TREEAGREE_LIB_CLI_SHARED_OPTIONS_H_
