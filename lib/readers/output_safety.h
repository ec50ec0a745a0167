// What a tool makes sure of before it writes a file: that its output cannot
// land in the wrong place (a descriptor 0-2 left closed by the caller would
// be taken by the next file opened) and cannot overwrite one of its inputs.
#ifndef TREEAGREE_LIB_READERS_OUTPUT_SAFETY_H_
#define TREEAGREE_LIB_READERS_OUTPUT_SAFETY_H_

#include <string>

namespace treeagree::readers {

// Opens /dev/null onto each of standard input, output and error that is
// closed (`tool >&-`), so that no file the run opens takes descriptor 0, 1
// or 2 and receives what is meant for the standard streams. Call it first
// in main. False when one cannot be opened.
bool ensureStandardDescriptors();

// True when both paths exist and are the same regular file (the same
// device and inode: through a symbolic link, a hard link or another
// spelling of the path alike). "-" is the file standard input is.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_OUTPUT_SAFETY_H_
