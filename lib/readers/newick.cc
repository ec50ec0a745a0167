#include "readers/newick.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "readers/nexus.h"

namespace treeagree::readers {
namespace {

// Characters that end an unquoted label or a length.
bool isDelimiter(char c) {
  return nexus::isSpace(c) || c == '(' || c == ')' || c == '[' || c == ']' || c == ':' ||
         c == ';' || c == ',';
}

class NewickReader {
 public:
  NewickReader(std::string_view text, std::size_t start) : t_(text), p_(start) {}

  Tree read(bool wholeFile) {
    if (t_.size() >= Tree::kNone) fail(0, "the tree's text is longer than 4 GiB");
    // Each node but the root begins after a '(' or a ',', so the text bounds
    // the nodes and their texts: room reserved for them costs memory only
    // once it holds one, and the table never moves on the way.
    tree_.reserve(std::min(t_.size() - p_ + 1, kMaxTreeNodes), t_.size() - p_);
    skipSpace();
    if (p_ == t_.size()) fail(p_, wholeFile ? "the tree file holds no tree" : "no tree after '='");
    if (wholeFile && nexus::startsNexus(t_.substr(p_))) {
      fail(p_,
           "this is a NEXUS file; give the tree itself in Newick notation, from its first "
           "'(' to its ';'");
    }
    for (;;) {
      // A subtree begins here: the "(" of an internal node, or a leaf.
      skipSpace();
      if (p_ < t_.size() && t_[p_] == '(') {
        const std::size_t node = newNode(p_);
        tree_.setEnclosing(node, open_);
        open_ = node;
        ++openCount_;
        ++p_;
        continue;
      }
      const std::size_t node = newNode(p_);
      tree_.close(node);
      readLabel(node);
      if (finishNode(node)) return std::move(tree_);
    }
  }

 private:
  [[noreturn]] void fail(std::size_t offset, std::string message) {
    throw InputError{offset, std::move(message)};
  }

  // Passes over whitespace and comments; comments may nest.
  void skipSpace() {
    for (;;) {
      while (p_ < t_.size() && nexus::isSpace(t_[p_])) ++p_;
      if (p_ == t_.size() || t_[p_] != '[') return;
      std::optional<std::size_t> close = nexus::commentEnd(t_, p_);
      if (!close) fail(p_, "a comment '[' is not closed by ']'");
      p_ = *close;
    }
  }

  std::size_t newNode(std::size_t offset) {
    if (tree_.size() == kMaxTreeNodes) {
      fail(offset, "the tree has more than " + std::to_string(kMaxTreeNodes) +
                       " nodes, more than a tree may have here (each language is one leaf)");
    }
    return tree_.add(offset);
  }

  // A quoted or unquoted label at the position, none when there is none;
  // kept as the node's label when `node` is given (an internal node's label
  // or support value is passed over).
  void readLabel(std::optional<std::size_t> node = std::nullopt) {
    if (p_ < t_.size() && t_[p_] == '\'') {
      const std::size_t start = p_;
      std::optional<std::string> quotedLabel = unquote(t_, start, t_.size(), p_);
      if (!quotedLabel) fail(start, "a quoted label is not closed");
      if (node) tree_.setLabel(*node, *quotedLabel);
      return;
    }
    const std::size_t start = p_;
    while (p_ < t_.size() && !isDelimiter(t_[p_])) ++p_;
    if (!node || p_ == start) return;
    std::string_view text = t_.substr(start, p_ - start);
    if (text.find('_') == std::string_view::npos) {
      tree_.setLabel(*node, text);
      return;
    }
    std::string label(text);
    for (char& c : label) {
      if (c == '_') c = ' ';
    }
    tree_.setLabel(*node, label);
  }

  void readLength(std::size_t node) {
    skipSpace();
    if (p_ == t_.size() || t_[p_] != ':') return;
    ++p_;
    skipSpace();
    const std::size_t start = p_;
    while (p_ < t_.size() && !isDelimiter(t_[p_])) ++p_;
    std::string_view text = t_.substr(start, p_ - start);
    if (text.empty()) fail(start, "':' is not followed by a branch length");
    std::optional<Decimal> value = parseDecimal(text);
    if (!value) fail(start, quoted(text) + " is not a branch length");
    tree_.setLength(node, text, start);
  }

  // After a node's label: its length, then what follows it, closing the
  // internal nodes that end there. True when the ";" ended the tree.
  bool finishNode(std::size_t node) {
    for (;;) {
      readLength(node);
      skipSpace();
      if (p_ == t_.size()) {
        fail(p_, openCount_ == 0
                     ? "the tree does not end with ';'"
                     : "the tree ends with " + std::to_string(openCount_) + " '(' not closed");
      }
      const char c = t_[p_];
      if (c == ',') {
        if (openCount_ == 0) fail(p_, "',' outside all parentheses");
        ++p_;
        return false;
      }
      if (c == ')') {
        if (openCount_ == 0) fail(p_, "')' without a matching '('");
        ++p_;
        node = open_;
        open_ = tree_.enclosing(node);
        --openCount_;
        tree_.close(node);
        skipSpace();
        readLabel();  // an internal label or support value: not carried over
        continue;
      }
      if (c == ';') {
        if (openCount_ != 0) {
          fail(p_, "';' with " + std::to_string(openCount_) + " '(' not closed");
        }
        ++p_;
        skipSpace();
        if (p_ < t_.size()) fail(p_, "text after the ';' that ends the tree (one tree is read)");
        return true;
      }
      unexpected(node);
    }
  }

  [[noreturn]] void unexpected(std::size_t node) {
    std::size_t end = p_;
    while (end < t_.size() && !isDelimiter(t_[end])) ++end;
    const bool word = end > p_;
    if (!word) ++end;
    std::string message = "unexpected " + quoted(t_.substr(p_, end - p_));
    if (word && tree_.isLeaf(node) && !tree_.hasLength(node) && !tree_.label(node).empty()) {
      message += " after the label " + quoted(tree_.label(node)) +
                 "; a label that holds blanks is written in quotes";
    } else {
      message += "; expected ',', ')' or ';'";
    }
    fail(p_, message);
  }

  std::string_view t_;
  std::size_t p_ = 0;
  Tree tree_;
  std::size_t open_ = Tree::kNone;  // the innermost internal node not yet closed
  std::size_t openCount_ = 0;
};

}  // namespace

Tree readNewick(const SourceText& source) { return NewickReader(source.text(), 0).read(true); }

Tree readNewickAt(const SourceText& source, std::size_t start) {
  return NewickReader(source.text(), start).read(false);
}

}  // namespace treeagree::readers
