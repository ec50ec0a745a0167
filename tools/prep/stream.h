// Checks a matrix and a tree against what treeagree can read and writes its
// input stream: the numbered language list, three ignored records, the
// matrix rows in 7-column fields, one ignored record and the tree in the
// strict notation, cut into lines of 1024 characters.
#ifndef TREEAGREE_TOOLS_PREP_STREAM_H_
#define TREEAGREE_TOOLS_PREP_STREAM_H_

#include <optional>
#include <string>

#include "matrix.h"
#include "newick.h"
#include "source.h"

namespace treeagree::prep {

// The stream, or nothing when an error was found. Every error and warning
// goes to `diagnostics`, pointing into the file it is about.
std::optional<std::string> writeStream(const SourceText& matrixSource, const Matrix& matrix,
                                       const SourceText& treeSource, const Tree& tree,
                                       Diagnostics& diagnostics);

}  // namespace treeagree::prep

#endif  // TREEAGREE_TOOLS_PREP_STREAM_H_
