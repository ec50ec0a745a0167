#include "readers/tree_file.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "readers/nexus.h"
#include "readers/text_buffer.h"

namespace treeagree::readers {
namespace {

// An error of a text cut from a file, at its line and column of the file.
FileError locatedIn(const SourceText& source, const InputError& e) {
  SourceText::Position at = source.position(e.offset);
  return FileError{source.name(), at.line, at.column, e.message};
}

}  // namespace

// The streaming reader: a window of the file in `buf_`, of which `pos_` is
// the next byte, at `line_` and `column_` of the file.
class TreeFileReader::Impl {
 public:
  Impl(std::string fileName, std::unique_ptr<ByteSource> input, TreeReaderOptions options)
      : file_(std::move(fileName)), in_(std::move(input)), options_(options) {}

  std::optional<TreeText> nextText() {
    if (!started_) start();
    return nexus_ ? nextNexus() : nextNewick();
  }

  bool nexus_ = false;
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
      if (!in_) throw FileError{file_, 0, 0, "the file cannot be opened"};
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
    return static_cast<unsigned char>(buf_[pos_]);
  }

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
    while (matched < kBom.size() && peek() == static_cast<unsigned char>(kBom[matched])) {
      ++pos_;
      ++matched;
    }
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
      if (head[0] != '#') break;
      advance();
    }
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
      const std::size_t line = line_;
      const std::size_t column = column_;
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
    // The text held at about its size, from a file or a pipe alike.
    TextBuffer text;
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
        if (length >= options_.maxTreeBytes) {
          fail(line, column,
               "no ';' ends this " + std::string(nexus_ ? "command" : "tree") + " within " +
                   mebibytes(options_.maxTreeBytes) + "; a tree longer than that is not read");
        }
        text.push(ch);
      }
      ++length;
      advance();
      if (quote) {
        if (ch == '\'') quote = false;  // '' reads as two quotes in a row: the same
      } else if (depth > 0) {
        if (ch == '[') ++depth;
        if (ch == ']') --depth;
      } else if (ch == '\'') {
        quote = nexus::isSpace(before) || std::string_view("(),:;=[]'").find(before) !=
                                              std::string_view::npos;
      } else if (ch == '[') {
        ++depth;
      } else if (ch == ';') {
        return {std::make_shared<SourceText>(file_, text.take(), line, column), true};
      }
    }
    return {std::make_shared<SourceText>(file_, text.take(), line, column), false};
  }

  static FileError located(const SourceText& source, const InputError& e) {
    return locatedIn(source, e);
  }

  std::optional<TreeText> nextNewick() {
    skipSpace(false);
    if (peek() < 0) {
      if (count_ == 0) fail(line_, column_, "the tree file holds no tree");
      return std::nullopt;
    }
    Command command = collect(SIZE_MAX);
    TreeText text;
    text.index = ++count_;
    text.source = std::move(command.source);
    return text;
  }

  std::optional<TreeText> nextNexus() {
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
      nexus::Tokens tokens(source.text());
      try {
        const std::size_t end = command.ended ? source.text().size() - 1 : source.text().size();
        // The keyword and the words after it that a tree command needs
        // (TREE * NAME =): the tree itself is read by the Newick reader, and
        // the words of a command that is not read make no tokens.
        tokens = nexus::tokenize(source.text(), 0, reading ? end : std::min<std::size_t>(end, 32),
                                 false, 5);
        const std::string keyword = tokens.empty() ? "" : nexus::lower(tokens.text(0));
        if (reading && (keyword == "translate" || keyword == "taxlabels")) {
          tokens = nexus::tokenize(source.text(), 0, end, false, nexus::kMaxCommandWords + 1);
          if (tokens.size() > nexus::kMaxCommandWords) {
            throw located(source, {tokens.back().offset,
                                   quoted(tokens.text(0)) + " holds more than " +
                                       std::to_string(nexus::kMaxCommandWords) +
                                       " words, more than a table of languages may have here"});
          }
        }
      } catch (const InputError& e) {
        if (reading) throw located(source, e);
        continue;
      }
      if (!command.ended) {
        fail(source.position(0).line, source.position(0).column,
             "the file ends inside a command that has no ';'");
      }
      if (tokens.empty()) continue;
      const std::string word = nexus::lower(tokens.text(0));
      if (word == "begin") {
        if (tokens.size() < 2) throw located(source, {tokens[0].offset, "BEGIN without a block name"});
        block_ = nexus::lower(tokens.text(1));
        blockName_ = tokens.text(1);
        if (block_ == "trees" && !names_->translate.empty()) {
          auto names = std::make_shared<LeafNames>();
          names->taxa = names_->taxa;
          names_ = std::move(names);
        }
        continue;
      }
      if (word == "end" || word == "endblock") {
        block_.clear();
        continue;
      }
      if (block_ == "taxa" && word == "taxlabels") {
        auto names = std::make_shared<LeafNames>();
        names->translate = names_->translate;
        for (std::size_t k = 1; k < tokens.size(); ++k) names->taxa.push_back(tokens.text(k));
        names_ = std::move(names);
        continue;
      }
      if (block_ != "trees") continue;
      if (word == "translate") {
        readTranslate(source, tokens);
        continue;
      }
      if (word == "tree" || word == "utree") return treeCommand(command.source, tokens);
    }
  }

  void readTranslate(const SourceText& source, const nexus::Tokens& tokens) {
    auto names = std::make_shared<LeafNames>();
    names->taxa = names_->taxa;
    auto& translate = names->translate;
    for (std::size_t k = 1; k < tokens.size();) {
      if (k + 1 >= tokens.size() || tokens[k].punctuation || tokens[k + 1].punctuation) {
        throw located(source, {tokens[k].offset,
                               "TRANSLATE takes pairs of a leaf label and a name, separated by "
                               "','"});
      }
      std::string name = tokens.text(k + 1);
      std::size_t next = k + 2;
      // R's write.nexus (ape) writes a name with blanks as it is, unquoted,
      // one pair to a line: "1 Old Norse,". A pair holds one label and one
      // name, so further words on the line before the ',' can only be the
      // rest of that name; they are read so, with the blanks as written.
      if (!tokens[k + 1].quoted) {
        const std::string_view text = source.text();
        std::size_t wordEnd = tokens[k + 1].offset + tokens.raw(k + 1).size();
        while (next < tokens.size() && !tokens[next].punctuation && !tokens[next].quoted &&
               text.substr(wordEnd, tokens[next].offset - wordEnd).find_first_not_of(" \t") ==
                   std::string_view::npos) {
          name += std::string(text.substr(wordEnd, tokens[next].offset - wordEnd)) +
                  tokens.text(next);
          wordEnd = tokens[next].offset + tokens.raw(next).size();
          ++next;
        }
      }
      const std::size_t line = source.position(tokens[k].offset).line;
      auto [entry, fresh] =
          translate.emplace(tokens.text(k), LeafNames::Translation{std::move(name), line});
      if (!fresh) {
        // Which of the two names the leaf stands for cannot be known; taking
        // either would drop or rename a language without a word.
        throw located(source, {tokens[k].offset,
                               "TRANSLATE gives the label " + quoted(tokens.text(k)) +
                                   " twice (first on line " + std::to_string(entry->second.line) +
                                   ", then on line " + std::to_string(line) + ")"});
      }
      k = next;
      if (k < tokens.size()) {
        if (!(tokens[k].punctuation && tokens.text(k) == ",")) {
          throw located(source, {tokens[k].offset, "expected ',' between the pairs of TRANSLATE"});
        }
        ++k;
      }
    }
    names_ = std::move(names);
  }

  TreeText treeCommand(const std::shared_ptr<SourceText>& source, const nexus::Tokens& tokens) {
    std::size_t k = 1;
    if (k < tokens.size() && tokens[k].punctuation && tokens.text(k) == "*") ++k;
    if (k + 1 >= tokens.size() || tokens[k].punctuation || tokens.text(k + 1) != "=") {
      throw located(*source, {tokens[0].offset, "expected TREE NAME = followed by the tree"});
    }
    TreeText text;
    text.name = tokens.text(k);
    text.start = tokens[k + 1].offset + 1;
    text.nexus = true;
    text.names = names_;
    text.index = ++count_;
    text.source = source;
    return text;
  }

  std::unique_ptr<ByteSource> in_;
  TreeReaderOptions options_;
  std::string buf_;
  std::size_t pos_ = 0;
  bool eof_ = false;
  bool started_ = false;
  std::size_t line_ = 1;
  std::size_t column_ = 1;
  std::size_t count_ = 0;
  std::string block_;  // the NEXUS block being read, in lower case
  std::string blockName_;
  // The TRANSLATE table and the TAXA block so far, shared by the trees
  // they name.
  std::shared_ptr<const LeafNames> names_ = std::make_shared<LeafNames>();
};

namespace {

// A NEXUS tree's leaves named by its TRANSLATE table or, without one, by
// the TAXA block's numbering; a name that many leaves translate to is held
// once.
void translateLeaves(Tree& tree, const LeafNames& names) {
  std::unordered_map<const std::string*, std::size_t> firstWith;
  auto rename = [&](std::size_t k, const std::string& name) {
    auto [first, fresh] = firstWith.emplace(&name, k);
    if (fresh) {
      tree.setLabel(k, name);
    } else {
      tree.shareLabel(k, first->second);
    }
  };
  for (std::size_t k = 0; k < tree.size(); ++k) {
    if (!tree.isLeaf(k)) continue;
    const std::string_view label = tree.label(k);
    if (auto hit = names.translate.find(std::string(label)); hit != names.translate.end()) {
      rename(k, hit->second.name);
    } else if (names.translate.empty() && !names.taxa.empty()) {
      // Without TRANSLATE, a number stands for that taxon of the TAXA block.
      if (!label.empty() && label.size() < 10 &&
          label.find_first_not_of("0123456789") == std::string::npos) {
        const std::size_t n = std::stoul(std::string(label));
        if (n >= 1 && n <= names.taxa.size()) rename(k, names.taxa[n - 1]);
      }
    }
  }
}

}  // namespace

TreeEntry readTreeText(const TreeText& text) {
  TreeEntry entry;
  entry.index = text.index;
  entry.name = text.name;
  try {
    entry.tree = readNewickAt(*text.source, text.start);
  } catch (const InputError& e) {
    FileError error = locatedIn(*text.source, e);
    // A first "tree" of a Newick file that does not begin with '(' and runs
    // over lines or fields is most often the matrix, given in the tree's
    // place.
    const std::string_view body = text.source->text();
    const std::size_t first = body.find_first_not_of(" \t\r\n");
    if (!text.nexus && text.index == 1 && first != std::string_view::npos && body[first] != '(' &&
        body.find_first_of(",;\t\n", first) < body.size() - 1) {
      error.message += " (the file does not begin with '(' as a Newick tree does, and looks "
                       "like a distance matrix: were the two files swapped? --matrix takes the "
                       "distances, --tree the tree)";
    }
    throw error;
  }
  if (text.names) translateLeaves(entry.tree, *text.names);
  entry.source = text.source;
  return entry;
}

TreeFileReader::TreeFileReader(std::string fileName, std::unique_ptr<ByteSource> input,
                               TreeReaderOptions options)
    : impl_(std::make_unique<Impl>(std::move(fileName), std::move(input), options)) {}
TreeFileReader::~TreeFileReader() = default;
std::optional<TreeEntry> TreeFileReader::next() {
  std::optional<TreeText> text = impl_->nextText();
  if (!text) return std::nullopt;
  return readTreeText(*text);
}
std::optional<TreeText> TreeFileReader::nextText() { return impl_->nextText(); }
bool TreeFileReader::isNexus() const { return impl_->nexus_; }
const std::string& TreeFileReader::fileName() const { return impl_->file_; }

bool sameTreeName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    const char x = a[k] == '_' ? ' ' : a[k];
    const char y = b[k] == '_' ? ' ' : b[k];
    if (x != y) return false;
  }
  return true;
}

std::string noTreeNumbered(std::uint64_t index, std::uint64_t count) {
  return "the file holds no tree " + std::to_string(index) + " (it holds " +
         plural(count, "tree", "trees") + ")";
}

std::string noTreeNamed(std::string_view name, bool nexus) {
  return "the file holds no tree named " + quoted(name) +
         (nexus ? "" : " (only NEXUS trees have names)");
}

}  // namespace treeagree::readers
