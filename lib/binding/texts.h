// The files a binding hands to treeagree-stats in memory, written from the
// host's own objects (an R dist or phylo, a numpy array, a DendroPy tree):
// each number as the shortest decimal that reads back as the same double,
// so the readers take it exactly as they take a file's digits.
#ifndef TREEAGREE_LIB_BINDING_TEXTS_H_
#define TREEAGREE_LIB_BINDING_TEXTS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace treeagree::binding {

// The shortest decimal that reads back as `value` ("0.1", "1e-05"); "NA"
// for NaN.
std::string shortestDecimal(double value);

// A CSV matrix: a header row of the names, then one row a language, its
// name first. Cell (i, j) is values[i * rowStride + j * columnStride] (row
// major: n, 1; R's column-major matrices: 1, n). NaN is an empty cell, which
// the reader fills from the mirror cell.
std::string squareCsv(const std::vector<std::string>& names, const double* values,
                      std::size_t rowStride, std::size_t columnStride);

// The same from the lower triangle alone, column by column as R's dist
// holds it: d(i, j) for j < i at n*j - j*(j+1)/2 + i - j - 1. The diagonal
// is 0 and the upper triangle is left empty.
std::string lowerTriangleCsv(const std::vector<std::string>& names, const double* lower);

// A strata file (--strata): a header line, then each language and its
// group in double quotes (a quote doubled), separated by a tab. Throws
// std::invalid_argument when the lengths differ or a name or group holds a
// tab or a line break, which no line of the file can carry.
std::string strataText(const std::vector<std::string>& languages,
                       const std::vector<std::string>& groups);

// One node of a tree: its parent (-1 for the root, which must be the only
// one), its label (may be empty) and the length of the branch above it (NaN
// when it has none). Children are written in the order they appear.
struct TreeNode {
  long parent;
  std::string label;
  double length;
};

// The tree as one line of Newick, ended by ";" and a line break; labels
// quoted ('...', a quote doubled), so a label keeps every character. Throws
// std::invalid_argument when the parents do not form one tree.
std::string newick(const std::vector<TreeNode>& nodes);

}  // namespace treeagree::binding

#endif  // TREEAGREE_LIB_BINDING_TEXTS_H_
