// Checks a matrix and a tree against what treeagree can read and writes its
// input stream: the numbered language list, three ignored records, the
// matrix rows in 7-column fields, one ignored record and the tree in the
// strict notation, cut into lines of 1024 characters.
#ifndef TREEAGREE_TOOLS_PREP_STREAM_H_
#define TREEAGREE_TOOLS_PREP_STREAM_H_

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "readers/matrix.h"
#include "readers/newick.h"
#include "readers/source.h"

namespace treeagree::prep {

enum class Labels {
  kCut,   // each name as it is, cut to 10 bytes; a clash is an error
  kAuto,  // labels of the tool's own where a name cannot be written as it is
};

struct StreamOptions {
  Labels labels = Labels::kCut;
};

// A language's label in the stream and its name in the matrix file.
using LegendEntry = std::pair<std::string, std::string>;

// The stream, or nothing when an error was found. Every error and warning
// goes to `diagnostics`, pointing into the file it is about. `legend`, when
// given, receives every language's label and name in list order.
std::optional<std::string> writeStream(const readers::SourceText& matrixSource, const readers::Matrix& matrix,
                                       const readers::SourceText& treeSource, const readers::Tree& tree,
                                       readers::Diagnostics& diagnostics, const StreamOptions& options = {},
                                       std::vector<LegendEntry>* legend = nullptr);

}  // namespace treeagree::prep

#endif  // TREEAGREE_TOOLS_PREP_STREAM_H_
