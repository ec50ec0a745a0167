// An input file held in memory, and the messages that point into it as
// file:line:column.
#ifndef TREEAGREE_LIB_READERS_SOURCE_H_
#define TREEAGREE_LIB_READERS_SOURCE_H_

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace treeagree::readers {

// A file's bytes and the name its messages show. A UTF-8 byte-order mark at
// the start is not part of the text: `text()` begins after it.
class SourceText {
 public:
  SourceText(std::string name, std::string bytes);
  // A piece of a larger file that begins at `line` and `column` of it (both
  // from 1), so that messages point into the whole file; a piece that does
  // not begin the file has no byte-order mark to drop.
  SourceText(std::string name, std::string bytes, std::size_t line, std::size_t column);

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
  std::size_t firstLine_ = 1;            // where the text begins in its file
  std::size_t firstColumn_ = 1;
  std::vector<std::size_t> lineStarts_;  // offsets into text()
};

// Thrown by the readers at the first error that stops them.
struct InputError {
  std::size_t offset;
  std::string message;
};

// An error whose place is already resolved to a line and column of a named
// file (line 0 when it concerns the whole file): what the streaming readers
// throw, since the text they point into is gone by the time it is shown.
struct FileError {
  std::string file;
  std::size_t line = 0;
  std::size_t column = 0;
  std::string message;
};

enum class Severity { kError, kWarning };

// Messages, each "file:line:column: error: ..." or "...: warning: ...".
// Errors come first, since they are what stops a run and what the user
// must act on; within each severity, file by file (in the order the files
// first had a message) and in the order of their place in the file.
//
// Of each kind of message (the same text but for the names and numbers in
// it) the first kShownOfAKind are shown, then one line says how many more
// there are: a file of a million bad leaves gives a screenful, not a
// million lines, and takes memory for what is shown.
class Diagnostics {
 public:
  static constexpr std::size_t kShownOfAKind = 20;

  void error(const SourceText& source, std::size_t offset, std::string message);
  void warning(const SourceText& source, std::size_t offset, std::string message);
  void error(const FileError& e);
  // A message about a whole file (no line and column).
  void fileError(const std::string& file, std::string message);
  void fileWarning(const std::string& file, std::string message);
  // `count` more errors of the kind of `message`, counted but not spelt out
  // (for a caller that knows how many more there are without making each).
  void moreErrors(const SourceText& source, std::size_t offset, const std::string& message,
                  std::size_t count);

  bool hasErrors() const { return errors_ > 0; }
  std::size_t errors() const { return errors_; }
  std::size_t warnings() const { return warnings_; }
  std::string text() const;

 private:
  struct Entry {
    Severity severity;
    std::size_t file;
    std::size_t line;
    std::size_t column;
    std::string text;
    std::size_t kind;  // index into kinds_
  };
  struct Kind {
    std::size_t count = 0;  // all of this kind, shown or not
    std::vector<std::size_t> shown;  // indices into entries_, at most kShownOfAKind
  };
  void add(Severity severity, const std::string& file, std::size_t line, std::size_t column,
           const std::string& message, std::size_t count = 1, bool show = true);
  std::vector<std::string> files_;
  std::vector<Entry> entries_;
  std::vector<Kind> kinds_;
  std::map<std::string, std::size_t> kindOf_;  // by severity, file and shape
  std::size_t errors_ = 0;
  std::size_t warnings_ = 0;
};

// A name or text quoted for a message: 'Old Irish'; control bytes are
// shown as \xHH, and a text longer than kQuotedBytes is shortened to its
// beginning and end around "...", so that a huge label gives a readable
// line.
inline constexpr std::size_t kQuotedBytes = 80;
std::string quoted(std::string_view text);

// The text quoted from text[open], a quote character, to the same character
// that closes it before `end`, a doubled quote character inside standing for
// one; `after` is then the offset after the closing quote. Nothing when no
// quote closes it.
std::optional<std::string> unquote(std::string_view text, std::size_t open, std::size_t end,
                                   std::size_t& after);

// "line 12": the line of an offset into `source`, for a message that points
// at a second place.
std::string lineOf(const SourceText& source, std::size_t offset);

// Names listed in one message: the first kShownOfAKind quoted and joined
// by ", ", then " and N more", so that a million names left out make one
// readable line, not megabytes of it.
class NameList {
 public:
  void add(std::string_view name) {
    if (count_++ < Diagnostics::kShownOfAKind) text_ += (count_ == 1 ? "" : ", ") + quoted(name);
  }
  std::size_t count() const { return count_; }
  std::string text() const {
    return count_ > Diagnostics::kShownOfAKind
               ? text_ + " and " + std::to_string(count_ - Diagnostics::kShownOfAKind) + " more"
               : text_;
  }

 private:
  std::string text_;
  std::size_t count_ = 0;
};

// The count and the word for it: "1 error", "2 errors".
std::string plural(std::size_t count, const std::string& one, const std::string& many);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_SOURCE_H_
