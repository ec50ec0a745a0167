/*
 * Reads trees one at a time from a file, standard input or memory, and holds the operations on
 * lengths, matrices and trees that follow reading. TreeFileReader passes each next() to its
 * implementation, whose first call looks at the start of the input to choose between Newick and
 * NEXUS. From then on collect() cuts the input at the ';' of each tree or command, and
 * readNewickAt parses the tree out of that piece. The read window, file position, current block,
 * TAXA labels and TRANSLATE table live on between calls. The later functions work on values in
 * memory, with lengths as exact decimals whose text is rewritten along with the value.
 */
#include "readers/readers.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>
#include <utility>

#include "readers/nexus.h"

namespace treeagree::readers {
namespace {

// ------------------------------------------------------------------ bytes

class FileByteSource final : public ByteSource {
 public:
  // `owned` says whether the destructor closes the file; standard input is passed as not owned.
  // `file` must not be null.
  FileByteSource(std::FILE* file, bool owned, std::string name)
      : file_(file), owned_(owned), name_(std::move(name)) {}
  ~FileByteSource() override {
    if (owned_) std::fclose(file_);
  }
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = std::fread(buffer, 1, size, file_);
    // A short read is handed on as data; an error is thrown when a call brings no bytes at all, so
    // that it is not taken for the end of the file.
    if (n == 0 && std::ferror(file_)) {
      throw FileError{name_, 0, 0, std::strerror(errno)};
    }
    return n;
  }

 private:
  std::FILE* file_;
  bool owned_;
  std::string name_;
};

class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(char* buffer, std::size_t size) override {
    // At the end this is 0, which is how a ByteSource reports that nothing is left.
    const std::size_t n = std::min(size, bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

// Rounds down to whole mebibytes: 1572864 bytes give "1 MiB".
std::string mebibytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// The text of a decimal that parseDecimal reads back as the same value: the
// plain form while it stays short, else digits and an exponent.
std::string decimalText(const Decimal& value) {
  const Decimal n = value.normalized();
  // Zero is written without its sign or exponent.
  if (n.isZero()) return "0";
  std::string sign = n.negative ? "-" : "";
  const int64_t size = static_cast<int64_t>(n.digits.size());
  // Digits 12 with exponent 3 give "12000"; the limit of 40 zeros keeps a huge exponent from being
  // spelt out.
  if (n.exponent >= 0 && n.exponent <= 40) {
    return sign + n.digits + std::string(static_cast<std::size_t>(n.exponent), '0');
  }
  if (n.exponent < 0 && -n.exponent <= 60) {
    const int64_t fraction = -n.exponent;
    // The point falls inside the digits: 12345 with exponent -2 has 5 - 2 = 3 digits before it,
    // "123.45".
    if (fraction < size) {
      return sign + n.digits.substr(0, static_cast<std::size_t>(size - fraction)) + "." +
             n.digits.substr(static_cast<std::size_t>(size - fraction));
    }
    // The point falls before the digits: 5 with exponent -3 needs 3 - 1 = 2 zeros, "0.005".
    return sign + "0." + std::string(static_cast<std::size_t>(fraction - size), '0') + n.digits;
  }
  return sign + n.digits + "E" + std::to_string(n.exponent);
}

// ------------------------------------------------------------------ trees

// The streaming reader: a window of the file in `buf_`, of which `pos_` is
// the next byte, at `line_` and `column_` of the file.
class TreeFileReaderImpl {
 public:
  TreeFileReaderImpl(std::string fileName, std::unique_ptr<ByteSource> input,
                     TreeReaderOptions options)
      : file_(std::move(fileName)), in_(std::move(input)), options_(options) {}

  // The format is settled on the first call, not in the constructor, so nexus_ and taxa_ say
  // nothing about the file before that.
  std::optional<TreeEntry> next() {
    if (!started_) start();
    return nexus_ ? nextNexus() : nextNewick();
  }

  bool nexus_ = false;
  std::vector<std::string> taxa_;
  std::string file_;

 private:
  static constexpr std::size_t kChunk = std::size_t{1} << 16;

  [[noreturn]] void fail(std::size_t line, std::size_t column, std::string message) {
    throw FileError{file_, line, column, std::move(message)};
  }

  // The byte at the read position, reading on when the window is used up;
  // -1 at the end of the file.
  int peek() {
    if (pos_ == buf_.size()) {
      if (eof_) return -1;
      // A null input is accepted by the constructor and reported here, at the first attempt to
      // read.
      if (!in_) throw FileError{file_, 0, 0, "the file cannot be opened"};
      // The old window is discarded, so there is no going back: callers copy the bytes they need
      // before advancing.
      buf_.clear();
      pos_ = 0;
      buf_.resize(kChunk);
      const std::size_t n = in_->read(buf_.data(), kChunk);
      buf_.resize(n);
      if (n == 0) {
        eof_ = true;
        return -1;
      }
    }
    // The cast keeps bytes from 0x80 up positive, so that 0xFF is not mistaken for the -1 of the
    // end.
    return static_cast<unsigned char>(buf_[pos_]);
  }

  // Call it only after peek() has returned a byte, which guarantees that pos_ lies inside the
  // window. Columns count bytes, not characters.
  void advance() {
    if (buf_[pos_] == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    ++pos_;
  }

  void start() {
    started_ = true;
    // A byte-order mark is no part of the text, and takes no column.
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    std::size_t matched = 0;
    // Moves pos_ directly instead of calling advance(), which would count columns. peek() refills
    // as needed, so the mark may be split between two reads.
    while (matched < kBom.size() && peek() == static_cast<unsigned char>(kBom[matched])) {
      ++pos_;
      ++matched;
    }
    // One or two matching bytes have already been consumed and cannot be put back, so the file is
    // refused.
    if (matched != 0 && matched != kBom.size()) {
      fail(1, 1, "the file begins with a broken UTF-8 byte-order mark");
    }
    skipSpace(false);
    // "#NEXUS" ends at the first blank; it is no command and has no ';'.
    std::string head;
    const std::size_t line = line_;
    const std::size_t column = column_;
    while (head.size() < 6 && peek() >= 0 && !nexus::isSpace(static_cast<char>(peek()))) {
      head += static_cast<char>(peek());
      // Leaves the first byte of a Newick tree unread: for "(A,B);" the head is "(", and
      // nextNewick still sees the whole tree.
      if (head[0] != '#') break;
      advance();
    }
    // The case of the letters does not matter. Without this head the file is read as Newick.
    if (head.size() == 6 && nexus::lower(head) == "#nexus") {
      nexus_ = true;
    } else if (!head.empty() && head[0] == '#') {
      fail(line, column, "the file begins with '#' but not with '#NEXUS'");
    }
  }

  // Passes over blanks (and, between NEXUS commands, comments).
  void skipSpace(bool comments) {
    for (;;) {
      int c = peek();
      if (c < 0) return;
      if (nexus::isSpace(static_cast<char>(c))) {
        advance();
        continue;
      }
      if (!comments || c != '[') return;
      // The position of the opening bracket is kept because an unclosed comment is noticed only at
      // the end of the file, far from its cause.
      const std::size_t line = line_;
      const std::size_t column = column_;
      // Comments nest: over "[a[b]c]" the depth goes 1, 2, 1, 0, and the inner ']' does not end
      // the comment.
      std::size_t depth = 0;
      do {
        c = peek();
        if (c < 0) fail(line, column, "a comment '[' is not closed by ']'");
        if (c == '[') ++depth;
        if (c == ']') --depth;
        advance();
      } while (depth > 0);
    }
  }

  struct Command {
    std::shared_ptr<SourceText> source;
    bool ended;  // by its ';' (else by the end of the file)
  };

  // The text from the read position up to and including the ';' that is
  // outside quotes and comments. Beyond `keep` bytes the text is only
  // passed over, not kept (commands of blocks that are not read); beyond
  // the tree limit a kept text is an error.
  Command collect(std::size_t keep) {
    const std::size_t line = line_;
    const std::size_t column = column_;
    std::string text;
    // Counts the bytes passed over, kept or not, so that `text` stops growing at `keep` while the
    // scan goes on to the ';'.
    std::size_t length = 0;
    bool quote = false;
    std::size_t depth = 0;
    // A quote opens a quoted label or word only where one can begin: an
    // apostrophe inside an unquoted label (O'Brien) is part of it, as the
    // tree reader has it, so it cannot run one tree into the next.
    char previous = ' ';
    for (;;) {
      const char before = previous;
      const int c = peek();
      if (c < 0) break;
      const char ch = static_cast<char>(c);
      previous = ch;
      if (length < keep) {
        // Tested before the byte is added: a text of exactly maxTreeBytes passes, and one more
        // byte is refused. This bounds the memory that a file without any ';' can take.
        if (length >= options_.maxTreeBytes) {
          fail(line, column,
               "no ';' ends this " + std::string(nexus_ ? "command" : "tree") + " within " +
                   mebibytes(options_.maxTreeBytes) + "; a tree longer than that is not read");
        }
        text += ch;
      }
      ++length;
      advance();
      // The order of these cases matters: inside quotes, brackets and ';' are plain text, and
      // inside a comment, apostrophes and ';' are.
      if (quote) {
        if (ch == '\'') quote = false;  // '' reads as two quotes in a row: the same
      } else if (depth > 0) {
        if (ch == '[') ++depth;
        if (ch == ']') --depth;
      } else if (ch == '\'') {
        // In O'Brien the byte before the apostrophe is a letter, so no quote opens. The apostrophe
        // itself is in the list so that the second half of a doubled '' opens the quote again.
        quote = nexus::isSpace(before) || std::string_view("(),:;=[]'").find(before) !=
                                              std::string_view::npos;
      } else if (ch == '[') {
        ++depth;
      } else if (ch == ';') {
        // The starting line and column go with the text, so that offsets within it can be turned
        // back into places in the file.
        return {std::make_shared<SourceText>(file_, std::move(text), line, column), true};
      }
    }
    // The end of the file came first; the caller decides what that means.
    return {std::make_shared<SourceText>(file_, std::move(text), line, column), false};
  }

  // Parsers report offsets into one command; this turns such an offset into a line and column of
  // the file.
  FileError located(const SourceText& source, const InputError& e) {
    SourceText::Position at = source.position(e.offset);
    return FileError{file_, at.line, at.column, e.message};
  }

  std::optional<TreeEntry> nextNewick() {
    skipSpace(false);
    if (peek() < 0) {
      // A file with no tree is an error, while the end after at least one tree is the normal
      // finish.
      if (count_ == 0) fail(line_, column_, "the tree file holds no tree");
      return std::nullopt;
    }
    // The text is kept whole, so the size limit applies to each tree, not to the file.
    Command command = collect(SIZE_MAX);
    TreeEntry entry;
    entry.index = ++count_;
    try {
      entry.tree = readNewickAt(*command.source, 0);
    } catch (const InputError& e) {
      throw located(*command.source, e);
    }
    // Moved only after parsing, which needs it in the handler above as well. The entry holds on to
    // the text so that the offsets in its tree can still be located.
    entry.source = std::move(command.source);
    return entry;
  }

  // Goes through commands until one yields a tree. Blocks and tables met on the way change the
  // state that later trees are read with.
  std::optional<TreeEntry> nextNexus() {
    for (;;) {
      skipSpace(true);
      if (peek() < 0) {
        if (!block_.empty()) {
          fail(line_, column_, "the file ends inside the block " + quoted(blockName_) + " (no 'END;')");
        }
        if (count_ == 0) fail(line_, column_, "the NEXUS file holds no TREES block with a tree");
        return std::nullopt;
      }
      // Only the first words of a command of another block are kept: enough
      // to see its END.
      const bool reading = block_.empty() || block_ == "trees" || block_ == "taxa";
      Command command = collect(reading ? SIZE_MAX : 64);
      const SourceText& source = *command.source;
      std::vector<nexus::Token> tokens;
      try {
        // Leaves the closing ';' out of the tokens.
        const std::size_t end = command.ended ? source.text().size() - 1 : source.text().size();
        tokens = nexus::tokenize(source.text(), 0, reading ? end : std::min<std::size_t>(end, 32),
                                 false);
      } catch (const InputError& e) {
        if (reading) throw located(source, e);
        // A command of an unread block may be cut in the middle of a quote or comment, so a
        // failure to split it is no error. If the file ended there, the next round finds the block
        // still open and says so.
        continue;
      }
      if (!command.ended) {
        fail(source.position(0).line, source.position(0).column,
             "the file ends inside a command that has no ';'");
      }
      // A lone ';' is an empty command.
      if (tokens.empty()) continue;
      const std::string word = nexus::lower(tokens[0].text);
      if (word == "begin") {
        if (tokens.size() < 2) throw located(source, {tokens[0].offset, "BEGIN without a block name"});
        block_ = nexus::lower(tokens[1].text);
        blockName_ = tokens[1].text;
        // A TRANSLATE table holds for its own TREES block; labels from an earlier one must not
        // rename leaves here. The TAXA labels are kept across blocks.
        if (block_ == "trees") translate_.clear();
        continue;
      }
      if (word == "end" || word == "endblock") {
        block_.clear();
        continue;
      }
      if (block_ == "taxa" && word == "taxlabels") {
        taxa_.clear();
        // Starts at 1 to pass over the word TAXLABELS itself. The order counts, as trees may refer
        // to taxa by number.
        for (std::size_t k = 1; k < tokens.size(); ++k) taxa_.push_back(tokens[k].text);
        continue;
      }
      if (block_ != "trees") continue;
      if (word == "translate") {
        readTranslate(source, tokens);
        continue;
      }
      if (word == "tree" || word == "utree") {
        std::optional<TreeEntry> entry = readTreeCommand(command.source, tokens);
        if (entry) return entry;
      }
    }
  }

  void readTranslate(const SourceText& source, const std::vector<nexus::Token>& tokens) {
    // A second TRANSLATE in a block replaces the first instead of adding to it.
    translate_.clear();
    for (std::size_t k = 1; k < tokens.size();) {
      // Catches a label without a name, as in "1, 2 B", where the token after 1 is a comma.
      if (k + 1 >= tokens.size() || tokens[k].punctuation || tokens[k + 1].punctuation) {
        throw located(source, {tokens[k].offset,
                               "TRANSLATE takes pairs of a leaf label and a name, separated by "
                               "','"});
      }
      std::string name = tokens[k + 1].text;
      std::size_t next = k + 2;
      // R's write.nexus (ape) writes a name with blanks as it is, unquoted,
      // one pair to a line: "1 Old Norse,". A pair holds one label and one
      // name, so further words on the line before the ',' can only be the
      // rest of that name; they are read so, with the blanks as written.
      if (!tokens[k + 1].quoted) {
        // Joins further words while nothing but blanks and tabs separates them. For "1 Old Norse,"
        // the name grows from "Old" to "Old Norse". A line break stops it, and the missing ',' is
        // then reported below.
        const std::string_view text = source.text();
        // Uses the length of the raw token, as written in the file, because the gap to the next
        // word is measured in the source text.
        std::size_t wordEnd = tokens[k + 1].offset + tokens[k + 1].raw.size();
        while (next < tokens.size() && !tokens[next].punctuation && !tokens[next].quoted &&
               text.substr(wordEnd, tokens[next].offset - wordEnd).find_first_not_of(" \t") ==
                   std::string_view::npos) {
          name += std::string(text.substr(wordEnd, tokens[next].offset - wordEnd)) +
                  tokens[next].text;
          wordEnd = tokens[next].offset + tokens[next].raw.size();
          ++next;
        }
      }
      const std::size_t line = source.position(tokens[k].offset).line;
      // emplace leaves an existing entry untouched, so the line of the first use is still there
      // for the message.
      auto [entry, fresh] = translate_.emplace(tokens[k].text, Translation{std::move(name), line});
      if (!fresh) {
        // Which of the two names the leaf stands for cannot be known; taking
        // either would drop or rename a language without a word.
        throw located(source, {tokens[k].offset,
                               "TRANSLATE gives the label " + quoted(tokens[k].text) +
                                   " twice (first on line " + std::to_string(entry->second.line) +
                                   ", then on line " + std::to_string(line) + ")"});
      }
      k = next;
      if (k < tokens.size()) {
        if (!(tokens[k].punctuation && tokens[k].text == ",")) {
          throw located(source, {tokens[k].offset, "expected ',' between the pairs of TRANSLATE"});
        }
        // The comma after the last pair may be there or not: if it is, k reaches the end and the
        // loop stops.
        ++k;
      }
    }
  }

  std::optional<TreeEntry> readTreeCommand(const std::shared_ptr<SourceText>& source,
                                           const std::vector<nexus::Token>& tokens) {
    std::size_t k = 1;
    // NEXUS marks the default tree with '*' before its name; the mark is passed over.
    if (k < tokens.size() && tokens[k].punctuation && tokens[k].text == "*") ++k;
    if (k + 1 >= tokens.size() || tokens[k].punctuation || tokens[k + 1].text != "=") {
      throw located(*source, {tokens[0].offset, "expected TREE NAME = followed by the tree"});
    }
    TreeEntry entry;
    entry.name = tokens[k].text;
    // The tree begins just after the '='. It is parsed in the full command text, not in a copy, so
    // its offsets fit entry.source.
    const std::size_t start = tokens[k + 1].offset + 1;
    try {
      entry.tree = readNewickAt(*source, start);
    } catch (const InputError& e) {
      throw located(*source, e);
    }
    for (TreeNode& node : entry.tree.nodes) {
      // Labels of internal nodes are left as they are.
      if (!node.isLeaf()) continue;
      // The lookup is made once per leaf, so a new name that is also a label in the table is not
      // translated again.
      if (auto hit = translate_.find(node.label); hit != translate_.end()) {
        node.label = hit->second.name;
      } else if (translate_.empty() && !taxa_.empty()) {
        // Without TRANSLATE, a number stands for that taxon of the TAXA block.
        if (!node.label.empty() && node.label.size() < 10 &&
            node.label.find_first_not_of("0123456789") == std::string::npos) {
          const std::size_t n = std::stoul(node.label);
          // Taxa are numbered from 1. A number outside the list, such as 0, stays as the leaf's
          // label.
          if (n >= 1 && n <= taxa_.size()) node.label = taxa_[n - 1];
        }
      }
    }
    entry.index = ++count_;
    entry.source = source;
    return entry;
  }

  std::unique_ptr<ByteSource> in_;
  TreeReaderOptions options_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  bool started_ = false;
  // The line and column of the byte at pos_, both counted from 1.
  std::size_t line_ = 1;
  std::size_t column_ = 1;
  // Trees returned so far: gives each entry its index and tells an empty file from a finished one.
  std::size_t count_ = 0;
  std::string block_;  // the NEXUS block being read, in lower case
  // The block's name as the file spells it, for messages.
  std::string blockName_;
  struct Translation {
    std::string name;
    std::size_t line;  // of its label in the file
  };
  // Keyed by the label exactly as written, so case matters.
  std::unordered_map<std::string, Translation> translate_;
};

}  // namespace

// ------------------------------------------------------------------ bytes

std::unique_ptr<ByteSource> openByteSource(const std::string& path, std::string& error) {
  // Standard input is not ours to close, hence the false.
  if (path == "-") return std::make_unique<FileByteSource>(stdin, false, "<stdin>");
  // Binary mode keeps the bytes as they are, without line-end conversion on platforms that do it.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    // Set on failure alone, together with the null result; on success `error` is not touched.
    error = std::strerror(errno);
    return nullptr;
  }
  return std::make_unique<FileByteSource>(file, true, path);
}

std::unique_ptr<ByteSource> memoryByteSource(std::string bytes) {
  return std::make_unique<MemoryByteSource>(std::move(bytes));
}

// Appends to `bytes`, so what it already holds counts towards the limit. On failure the part read
// so far stays in it.
bool readAllBytes(ByteSource& source, std::size_t maxBytes, std::string& bytes,
                  std::string& error, std::string_view what) {
  std::string chunk(std::size_t{1} << 16, '\0');
  try {
    for (;;) {
      const std::size_t n = source.read(chunk.data(), chunk.size());
      if (n == 0) return true;
      // Checked before appending, so `bytes` does not grow past the limit; a file of exactly
      // maxBytes is accepted.
      if (bytes.size() + n > maxBytes) {
        error = "the file is larger than " + mebibytes(maxBytes) + ", the most a " +
                std::string(what) + " file may hold";
        return false;
      }
      bytes.append(chunk.data(), n);
    }
  } catch (const FileError& e) {
    // A read error becomes a plain message here, without the file name and position that FileError
    // carries.
    error = e.message;
    return false;
  }
}

// ------------------------------------------------------------------ trees

class TreeFileReader::Impl : public TreeFileReaderImpl {
 public:
  using TreeFileReaderImpl::TreeFileReaderImpl;
};

TreeFileReader::TreeFileReader(std::string fileName, std::unique_ptr<ByteSource> input,
                               TreeReaderOptions options)
    : impl_(std::make_unique<Impl>(std::move(fileName), std::move(input), options)) {}
// Defined here, where Impl is a complete type, as the unique_ptr needs it to be for deletion.
TreeFileReader::~TreeFileReader() = default;
std::optional<TreeEntry> TreeFileReader::next() { return impl_->next(); }
// False until the first next() has looked at the start of the file.
bool TreeFileReader::isNexus() const { return impl_->nexus_; }
const std::vector<std::string>& TreeFileReader::taxa() const { return impl_->taxa_; }
const std::string& TreeFileReader::fileName() const { return impl_->file_; }

// An underscore and a blank count as the same: "tree_1" equals "tree 1". Case still matters, and
// as one byte stands for one byte, different sizes settle it early.
bool sameTreeName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const char x = a[k] == '_' ? ' ' : a[k];
    const char y = b[k] == '_' ? ' ' : b[k];
    if (x != y) return false;
  }
  return true;
}

// --------------------------------------------------------------- matrices

const MatrixEntry* matrixDistance(const Matrix& matrix, std::size_t i, std::size_t j) {
  // `lo` is the larger index, the row lower down in the matrix. For 2 and 5, cell(5, 2) is tried
  // first and cell(2, 5) after it, so the result does not depend on the order of the arguments.
  const std::size_t lo = std::max(i, j);
  const std::size_t hi = std::min(i, j);
  if (const MatrixEntry* lower = matrix.cell(lo, hi)) return lower;
  return matrix.cell(hi, lo);
}

void pruneMatrix(Matrix& matrix, const std::vector<bool>& keep) {
  Matrix kept;
  // Maps old positions to new ones, with SIZE_MAX for a language that goes: keeping the first and
  // third of three gives 0, SIZE_MAX, 1.
  std::vector<std::size_t> renumbered(matrix.languages.size(), SIZE_MAX);
  for (std::size_t i = 0; i < matrix.languages.size(); ++i) {
    if (keep[i]) {
      renumbered[i] = kept.languages.size();
      kept.languages.push_back(std::move(matrix.languages[i]));
    }
  }
  for (std::size_t i = 0; i < matrix.rows.size(); ++i) {
    if (renumbered[i] == SIZE_MAX) continue;
    for (MatrixCell& cell : matrix.rows[i]) {
      // A cell survives only if both its row and its column do.
      if (renumbered[cell.column] == SIZE_MAX) continue;
      kept.set(renumbered[i], renumbered[cell.column], std::move(cell.entry));
    }
  }
  matrix = std::move(kept);
}

// ------------------------------------------------------------ adjustments

MissingLengths refuseUnreadableLengths(const SourceText& source, const Tree& tree,
                                       Diagnostics& diagnostics) {
  MissingLengths missing;
  // Each node but the root has a branch above it.
  missing.branches = tree.nodes.empty() ? 0 : tree.nodes.size() - 1;
  std::size_t negative = 0;
  const BranchLength* firstNegative = nullptr;
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    const TreeNode& node = tree.nodes[k];
    if (!node.length) {
      // The root needs no length. `first` points into the tree, so the result must be used before
      // the nodes are changed or moved.
      if (k != 0 && missing.count++ == 0) missing.first = &node;
      continue;
    }
    const BranchLength& length = *node.length;
    // Comes before the sign test, so a zero written with a minus is accepted.
    if (length.value.isZero()) continue;
    if (length.value.negative) {
      // Nodes come in the order their text begins, their lengths in the
      // order their text ends: the first in the file is the one nearest
      // its start.
      if (negative++ == 0 || length.offset < firstNegative->offset) firstNegative = &length;
    } else if (length.value.leadingPower() >= 38) {
      // Reported for each such branch, unlike negative lengths, which share one message after the
      // loop.
      diagnostics.error(source, length.offset,
                        "the branch length " + quoted(length.text) +
                            " is too large for treeagree's single precision (it must stay "
                            "below 1E38)");
    }
  }
  if (negative > 0) {
    diagnostics.error(source, firstNegative->offset,
                      "the branch length " + quoted(firstNegative->text) + " is negative" +
                          (negative > 1 ? " (the first of " + std::to_string(negative) + ")" : "") +
                          "; treeagree reads lengths without a sign, and --negative-lengths zero "
                          "sets negative lengths to 0");
  }
  // A tree of a single node has no branches and is not refused here.
  if (missing.branches > 0 && missing.count == missing.branches) {
    diagnostics.error(source, tree.nodes[0].offset,
                      "the tree has no branch lengths, so every path would have the length 0 and "
                      "the statistics would be undefined; --unit-lengths gives every branch the "
                      "length 1 (a path's length is then its number of branches)");
  }
  return missing;
}

void warnMissingLengths(const SourceText& source, const MissingLengths& missing,
                        Diagnostics& diagnostics) {
  // When every branch lacks a length, refuseUnreadableLengths reports an error instead, and this
  // warning would only repeat it.
  if (missing.count == 0 || missing.count == missing.branches) return;
  diagnostics.warning(
      source, missing.first->offset,
      plural(missing.count, "branch has no length and counts", "branches have no length and count") +
          " as 0; the first is here (--unit-lengths gives every branch the length 1 instead)");
}

// Counts the lengths as they were read, before either option changes them. The summary's pointers
// lead into the tree and last as long as its nodes stay in place.
LengthSummary applyLengthOptions(Tree& tree, const LengthOptions& options) {
  LengthSummary summary;
  for (std::size_t k = 1; k < tree.nodes.size(); ++k) {
    TreeNode& node = tree.nodes[k];
    ++summary.branches;
    if (!node.length) {
      if (summary.missing++ == 0) summary.firstMissing = &node;
    } else if (node.length->value.negative && !node.length->value.isZero()) {
      if (summary.negative++ == 0 ||
          node.length->offset < summary.firstNegative->length->offset) {
        summary.firstNegative = &node;  // the first in the text
      }
      // With unit lengths the value is replaced below anyway, so there is no need to zero it
      // first.
      if (options.negative == NegativeLengths::kZero && !options.unitLengths) {
        node.length->value = Decimal{};
        node.length->text = "0";
      }
    }
    if (options.unitLengths) {
      // The old offset has to survive: the comparison above reads it from firstNegative, whose
      // length may already have been replaced by this step.
      const std::size_t offset = node.length ? node.length->offset : node.offset;
      node.length = BranchLength{"1", Decimal{false, "1", 0}, offset};
    }
  }
  // The loop skips the root, so a length written there is removed rather than left beside the unit
  // lengths.
  if (options.unitLengths && !tree.nodes.empty()) tree.nodes[0].length.reset();
  return summary;
}

// Brings both numbers to the smaller exponent, pads them to the same width and works digit by
// digit. For 1.5 + 0.02 the exponent is -2, the texts are "0150" and "0002", and the sum "0152"
// becomes 152 with exponent -2, which is 1.52.
Decimal addDecimals(const Decimal& a, const Decimal& b) {
  const Decimal x = a.normalized();
  const Decimal y = b.normalized();
  if (x.isZero()) return y;
  if (y.isZero()) return x;
  // Beyond this many places apart, the smaller value lies far below the
  // 45 fraction digits a branch length keeps and below any binary float
  // next to the larger: it is dropped rather than spelt out digit by digit.
  constexpr int64_t kMaxSpread = 1000;
  const int64_t e = std::min(x.exponent, y.exponent);
  // Without this limit, the alignment below would write one zero for each power of ten between the
  // two numbers.
  if (x.exponent - e > kMaxSpread) return x;
  if (y.exponent - e > kMaxSpread) return y;
  auto aligned = [e](const Decimal& d) {
    return d.digits + std::string(static_cast<std::size_t>(d.exponent - e), '0');
  };
  std::string p = aligned(x);
  std::string q = aligned(y);
  // One place more than the longer number, so that a last carry has room: 99 + 1 needs three
  // digits.
  const std::size_t width = std::max(p.size(), q.size()) + 1;
  p.insert(0, width - p.size(), '0');
  q.insert(0, width - q.size(), '0');
  Decimal sum;
  sum.exponent = e;
  std::string digits(width, '0');
  if (x.negative == y.negative) {
    int carry = 0;
    for (std::size_t k = width; k-- > 0;) {
      const int d = (p[k] - '0') + (q[k] - '0') + carry;
      digits[k] = static_cast<char>('0' + d % 10);
      carry = d / 10;
    }
    sum.negative = x.negative;
  } else {
    // Same width, so the texts compare as the numbers do.
    sum.negative = p >= q ? x.negative : y.negative;
    // Taking the smaller from the larger means no borrow is left over at the front. The sign was
    // chosen before the swap.
    if (p < q) std::swap(p, q);
    int borrow = 0;
    for (std::size_t k = width; k-- > 0;) {
      int d = (p[k] - '0') - (q[k] - '0') - borrow;
      borrow = d < 0 ? 1 : 0;
      // For 5 - 0.25, "0500" less "0025": the last digit gives 0 - 5 = -5, written as 5 with a
      // borrow, and the result is "0475".
      digits[k] = static_cast<char>('0' + d + 10 * borrow);
    }
  }
  const std::size_t first = digits.find_first_not_of('0');
  // Opposite numbers cancel to a plain zero without a sign.
  if (first == std::string::npos) return Decimal{};
  sum.digits = digits.substr(first);
  return sum.normalized();
}

std::vector<std::size_t> pruneTree(Tree& tree, const std::vector<bool>& keep) {
  const std::size_t n = tree.nodes.size();
  std::vector<std::size_t> dropped;
  std::vector<std::size_t> keptChildren(n, 0);
  std::vector<bool> kept(n, false);
  // Children come after their parent, so one backward pass settles them.
  for (std::size_t k = n; k-- > 0;) {
    const TreeNode& node = tree.nodes[k];
    if (node.isLeaf()) {
      kept[k] = keep[k];
      if (!kept[k]) dropped.push_back(k);
    } else {
      // Counts the children that stay, which decides both whether this node stays and whether it
      // is folded.
      for (std::size_t child : node.children) keptChildren[k] += kept[child] ? 1 : 0;
      kept[k] = keptChildren[k] > 0;
    }
  }
  std::reverse(dropped.begin(), dropped.end());

  // An absent length passes the other through, so two absent ones remain absent. The sum is
  // located at the lower node's offset.
  auto add = [](const std::optional<BranchLength>& above,
                const std::optional<BranchLength>& own) -> std::optional<BranchLength> {
    if (!above) return own;
    if (!own) return above;
    Decimal sum = addDecimals(above->value, own->value);
    return BranchLength{decimalText(sum), sum, own->offset};
  };

  Tree out;
  struct Visit {
    std::size_t node;
    std::optional<std::size_t> parent;  // in `out`
    std::optional<BranchLength> above;  // lengths of folded nodes above it
  };
  std::vector<Visit> stack;
  // If no leaf is kept, the root is not either, and the result is an empty tree.
  if (n > 0 && kept[0]) stack.push_back({0, std::nullopt, std::nullopt});
  while (!stack.empty()) {
    Visit visit = std::move(stack.back());
    stack.pop_back();
    const TreeNode& node = tree.nodes[visit.node];
    if (!node.isLeaf() && keptChildren[visit.node] == 1) {
      for (std::size_t child : node.children) {
        // The folded node leaves no copy: its one kept child is attached to the node's own parent
        // and carries the lengths gathered so far.
        if (kept[child]) stack.push_back({child, visit.parent, add(visit.above, node.length)});
      }
      continue;
    }
    const std::size_t index = out.nodes.size();
    TreeNode copy;
    copy.label = node.label;
    copy.offset = node.offset;
    // Depth is counted anew, since folding a node brings what lies under it one level up.
    copy.depth = visit.parent ? out.nodes[*visit.parent].depth + 1 : 0;
    copy.length = add(visit.above, node.length);
    out.nodes.push_back(std::move(copy));
    // Siblings are written in their old order, so appending keeps the order of the children.
    // Indices are stored instead of pointers because `out.nodes` may move as it grows.
    if (visit.parent) out.nodes[*visit.parent].children.push_back(index);
    // Last to first, so that the stack yields the first child next, with its whole subtree before
    // its sibling.
    for (std::size_t c = node.children.size(); c-- > 0;) {
      if (kept[node.children[c]]) stack.push_back({node.children[c], index, std::nullopt});
    }
  }
  // A root folded into its one child leaves that child as the root: the
  // length above it runs to no other kept leaf, so it is dropped.
  if (!out.nodes.empty() && keptChildren[0] == 1) out.nodes[0].length.reset();
  tree = std::move(out);
  return dropped;
}

// The exponent if the text is a positive power of ten, however it is written: "1000" gives 3 and
// "0.01" gives -2, while "20", zero and negative numbers give nothing.
std::optional<int64_t> parsePowerOfTen(std::string_view text) {
  std::optional<Decimal> value = parseDecimal(text);
  if (!value || value->negative || value->isZero()) return std::nullopt;
  const Decimal n = value->normalized();
  if (n.digits != "1") return std::nullopt;
  return n.exponent;
}

// Multiplies by ten to the given power without touching the digits: 1.5, as 15 with exponent -1,
// shifted by 3 has exponent 2 and is 1500. Zero is left alone.
Decimal shifted(const Decimal& value, int64_t power) {
  Decimal out = value;
  if (!out.isZero()) out.exponent += power;
  return out;
}

void scaleMatrix(Matrix& matrix, int64_t power) {
  for (std::vector<MatrixCell>& row : matrix.rows) {
    for (MatrixCell& cell : row) {
      cell.entry.value = shifted(cell.entry.value, power);
      // Messages quote the text, so it has to follow the scaled value.
      cell.entry.text = decimalText(cell.entry.value);
    }
  }
}

void scaleTree(Tree& tree, int64_t power) {
  for (TreeNode& node : tree.nodes) {
    // A missing length stays missing, so scaling does not hide it from later checks.
    if (!node.length) continue;
    node.length->value = shifted(node.length->value, power);
    node.length->text = decimalText(node.length->value);
  }
}

bool LeafMatch::isAmbiguous(std::size_t node) const {
  // A node beyond the list counts as not ambiguous, so a LeafMatch that was never filled can be
  // asked too.
  return node < ambiguousNode.size() && ambiguousNode[node];
}

// An exact name wins; failing that, names are compared with '_' read as a blank. If the matrix has
// both "C D" and "C_D", a leaf 'C_D' still finds its own language, though the loose form fits
// both.
LeafMatch matchLeaves(const Matrix& matrix, const Tree& tree) {
  auto loosely = [](std::string s) {
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
  };
  // Hashed, so that a tree of many leaves is matched in time that grows
  // with its size, not with its size times the matrix's.
  std::unordered_map<std::string, std::size_t> exact;
  std::unordered_map<std::string, std::vector<std::size_t>> loose;
  for (std::size_t i = 0; i < matrix.languages.size(); ++i) {
    // emplace keeps the first of two languages with the same name.
    exact.emplace(matrix.languages[i].name, i);
    loose[loosely(matrix.languages[i].name)].push_back(i);
  }
  LeafMatch match;
  match.languageOf.assign(tree.nodes.size(), std::nullopt);
  match.ambiguousNode.assign(tree.nodes.size(), false);
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    const TreeNode& node = tree.nodes[k];
    // Internal nodes and leaves without a name get neither a language nor an ambiguity.
    if (!node.isLeaf() || node.label.empty()) continue;
    if (auto hit = exact.find(node.label); hit != exact.end()) {
      match.languageOf[k] = hit->second;
    } else if (auto near = loose.find(loosely(node.label)); near != loose.end()) {
      if (near->second.size() == 1) {
        match.languageOf[k] = near->second[0];
      } else {
        // Two candidates are enough to show the clash, even if more languages fit; the leaf is
        // left without a language.
        match.ambiguous.push_back({k, near->second[0], near->second[1]});
        match.ambiguousNode[k] = true;
      }
    }
  }
  return match;
}

}  // namespace treeagree::readers
