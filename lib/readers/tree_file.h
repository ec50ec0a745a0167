// Tree files of any size, one tree at a time: Newick files of one or more
// trees, and the TREES blocks of NEXUS files (TRANSLATE, the TAXA block's
// numbering, [&R]/[&U] and other comments, quoted names).
//
// In use:
//
//   std::string why;
//   TreeFileReader trees(path, openByteSource(path, why));  // "-": standard input
//   while (std::optional<TreeEntry> t = trees.next()) {     // one tree in memory
//     ...
//   }
#ifndef TREEAGREE_LIB_READERS_TREE_FILE_H_
#define TREEAGREE_LIB_READERS_TREE_FILE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "readers/byte_source.h"
#include "readers/newick.h"
#include "readers/source.h"

namespace treeagree::readers {

// One tree of a tree file.
struct TreeEntry {
  std::size_t index = 0;  // 1 for the first tree of the file
  std::string name;       // the NEXUS "tree NAME = ..." name; empty in Newick
  // The tree's own text with its place in the file: the offsets in `tree`
  // point into it, so messages about the tree point into the file.
  std::shared_ptr<const SourceText> source;
  // The tree, its leaf labels already put through the TRANSLATE table (or
  // the TAXA block's numbering) of a NEXUS file.
  Tree tree;
};

struct TreeReaderOptions {
  // A tree (a NEXUS command) longer than this is refused: so a file of junk
  // without a ';' ends in an error, not in a machine out of memory.
  std::size_t maxTreeBytes = std::size_t{64} << 20;
};

// Reads a Newick file of one or more trees (each ended by ';') or a NEXUS
// file's TREES blocks (with TRANSLATE, [&R]/[&U] and other comments, quoted
// names, "tree NAME = ...;"), one tree at a time: it holds only the tree
// being read, whatever the size of the file. Throws FileError (an already
// resolved line and column) at the first thing that does not fit. Not for
// sharing between threads: give each thread its own reader.
class TreeFileReader {
 public:
  TreeFileReader(std::string fileName, std::unique_ptr<ByteSource> input,
                 TreeReaderOptions options = {});
  ~TreeFileReader();
  TreeFileReader(const TreeFileReader&) = delete;
  TreeFileReader& operator=(const TreeFileReader&) = delete;

  // The next tree, or nothing after the last. Throws FileError at the first
  // thing that is not a tree, and when the file holds no tree at all.
  std::optional<TreeEntry> next();

  // Whether the file is NEXUS (known after the first call to next()).
  bool isNexus() const;
  const std::string& fileName() const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether a NEXUS tree's name is the name a user gave: NEXUS reads an
// underscore in an unquoted name as a blank, so the user may type the name
// either way.
bool sameTreeName(std::string_view a, std::string_view b);

// What a file that holds no tree of the number (--tree-index N, the file
// holding `count` trees) or of the name (--tree-name NAME) a user picked
// is told.
std::string noTreeNumbered(std::uint64_t index, std::uint64_t count);
std::string noTreeNamed(std::string_view name, bool nexus);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_TREE_FILE_H_
