// An input file held in memory, and the messages that point into it as
// file:line:column.
#ifndef TREEAGREE_TOOLS_PREP_SOURCE_H_
#define TREEAGREE_TOOLS_PREP_SOURCE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace treeagree::prep {

// A file's bytes and the name its messages show. A UTF-8 byte-order mark at
// the start is not part of the text: `text()` begins after it.
class SourceText {
 public:
  SourceText(std::string name, std::string bytes);

  const std::string& name() const { return name_; }
  std::string_view text() const;

  // Line and column (both from 1, columns counted in bytes) of an offset
  // into text().
  struct Position {
    std::size_t line;
    std::size_t column;
  };
  Position position(std::size_t offset) const;

 private:
  std::string name_;
  std::string bytes_;
  std::size_t start_;                    // length of the byte-order mark
  std::vector<std::size_t> lineStarts_;  // offsets into text()
};

// Thrown by the readers at the first error that stops them.
struct InputError {
  std::size_t offset;
  std::string message;
};

enum class Severity { kError, kWarning };

// Messages, each "file:line:column: error: ..." or "...: warning: ...",
// shown file by file (in the order the files first had one) and in the
// order of their place in the file.
class Diagnostics {
 public:
  void error(const SourceText& source, std::size_t offset, std::string message);
  void warning(const SourceText& source, std::size_t offset, std::string message);

  bool hasErrors() const { return errors_ > 0; }
  std::string text() const;

 private:
  struct Entry {
    std::size_t file;
    std::size_t offset;
    std::string line;
  };
  void add(Severity severity, const SourceText& source, std::size_t offset,
           const std::string& message);
  std::vector<const SourceText*> files_;
  std::vector<Entry> entries_;
  int errors_ = 0;
};

// A name or text quoted for a message: 'Old Irish'; control bytes are
// shown as \xHH.
std::string quoted(std::string_view text);

}  // namespace treeagree::prep

#endif  // TREEAGREE_TOOLS_PREP_SOURCE_H_
