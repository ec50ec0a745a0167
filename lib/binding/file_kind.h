// Whether a file a binding is given in a tree's place holds a matrix, so
// that it is compared as a second matrix (--versus): told by the readers'
// own test of a tree's text, on the file's beginning.
#ifndef TREEAGREE_LIB_BINDING_FILE_KIND_H_
#define TREEAGREE_LIB_BINDING_FILE_KIND_H_

#include <string>

namespace treeagree::binding {

// True when the file at `path` can be read and its first mebibyte is not
// the beginning of a Newick or NEXUS tree file. A file that cannot be read
// is taken as a tree file, so that the run names it as the tool does.
bool holdsMatrix(const std::string& path);

}  // namespace treeagree::binding

#endif  // TREEAGREE_LIB_BINDING_FILE_KIND_H_
