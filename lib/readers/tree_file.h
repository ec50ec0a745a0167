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
#include <unordered_map>
#include <vector>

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

// What a NEXUS file said before a tree about the names of its leaves: the
// TRANSLATE table of its TREES block, and the TAXA block's labels that a
// number stands for where there is no table. Held by the trees it names and
// never changed once made (a new table makes a new one), so trees cut from
// the file can be read on other threads while the file is read on.
struct LeafNames {
  struct Translation {
    std::string name;
    std::size_t line;  // of its label in the file
  };
  std::unordered_map<std::string, Translation> translate;
  std::vector<std::string> taxa;  // of the TAXA block, in order
};

// A tree as cut from its file and not yet read: its text, its number and
// name, and what its leaves' labels stand for. Cutting the trees out takes
// a scan for the ';' that ends each, which is cheap and must follow the
// file; reading one (readTreeText) depends on nothing else, so a sample of
// many trees is read on as many threads as there are.
struct TreeText {
  std::size_t index = 0;  // 1 for the first tree of the file
  std::string name;       // the NEXUS "tree NAME = ..." name; empty in Newick
  std::shared_ptr<const SourceText> source;
  std::size_t start = 0;  // where the Newick text begins in `source`
  bool nexus = false;
  std::shared_ptr<const LeafNames> names;  // NEXUS only
};

// The tree of `text`, its labels put through its LeafNames. Throws
// FileError (line and column of the file) where it is no tree, as
// TreeFileReader::next() does at the same tree.
TreeEntry readTreeText(const TreeText& text);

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
  // The same, the tree cut from the file but not read: readTreeText reads
  // it, and throws where next() would have thrown for a fault inside the
  // tree's own text. Faults between trees (and in the commands of a NEXUS
  // file) are thrown here, at the tree after them.
  std::optional<TreeText> nextText();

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
