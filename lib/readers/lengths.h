// What the readers do about a tree's branch lengths before a tool reads
// them as treeagree does: the options that set them (--unit-lengths,
// --negative-lengths) and the checks of the lengths treeagree cannot read.
#ifndef TREEAGREE_LIB_READERS_LENGTHS_H_
#define TREEAGREE_LIB_READERS_LENGTHS_H_

#include <cstddef>

#include "readers/newick.h"
#include "readers/source.h"

namespace treeagree::readers {

enum class NegativeLengths {
  kRefuse,  // a negative length is an error (treeagree reads no sign)
  kZero,    // a negative length becomes 0
};

struct LengthOptions {
  NegativeLengths negative = NegativeLengths::kRefuse;
  // Every branch but the root's is 1, so a path's length counts its edges
  // (for a classification, a tree with no lengths at all).
  bool unitLengths = false;
};

// Applies the options: with unitLengths every branch (the root's excepted)
// gets the length 1 and the root loses its own; with NegativeLengths::kZero
// every negative length becomes 0, and one warning, at the first in the
// text, says how many did. Under kRefuse negative lengths stay, for
// refuseUnreadableLengths to refuse.
void applyLengthOptions(const SourceText& source, Tree& tree, const LengthOptions& options,
                        Diagnostics& diagnostics);

// Refuses the lengths treeagree cannot read as the tree gives them: a
// negative one (the first in the file, with their count), one of 1E38 or
// more (beyond single precision), and a tree without any length, whose
// paths would all be 0. Returns the branches without a length, for the
// warning the caller gives once its own checks have passed.
struct MissingLengths {
  std::size_t count = 0;
  std::size_t branches = 0;  // every node but the root
  std::size_t firstOffset = 0;  // of the first branch without a length
};
MissingLengths refuseUnreadableLengths(const SourceText& source, const Tree& tree,
                                       Diagnostics& diagnostics);
// The warning for some (not all) branches without a length.
void warnMissingLengths(const SourceText& source, const MissingLengths& missing,
                        Diagnostics& diagnostics);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_LENGTHS_H_
