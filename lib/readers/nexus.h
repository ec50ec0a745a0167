// The pieces of NEXUS that the tree and matrix readers share: words of a
// command, with quoted words, comments in square brackets (nested) and the
// punctuation that stands alone.
#ifndef TREEAGREE_LIB_READERS_NEXUS_H_
#define TREEAGREE_LIB_READERS_NEXUS_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace treeagree::readers::nexus {

// A word of a command, as a place in the text it was read from: no word
// holds a copy of its own, so a command of a million words costs 12 bytes a
// word on top of its text.
struct Token {
  std::uint32_t offset = 0;  // where it begins in the text
  std::uint32_t size = 0;    // as written, a quoted word's quotes included
  bool quoted = false;
  bool punctuation = false;  // one of ( ) , ; : = * and the like
};

// A word as written (unquoted words only, for numbers; empty for a quoted
// one), and with its quotes removed (a doubled quote inside stands for one;
// in an unquoted word '_' is a blank).
std::string_view wordRaw(std::string_view text, const Token& t);
std::string wordText(std::string_view text, const Token& t);

// The words of (a piece of) a command, and the text they point into, which
// must outlive them.
class Tokens {
 public:
  explicit Tokens(std::string_view text) : text_(text) {}
  std::size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  const Token& operator[](std::size_t k) const { return list_[k]; }
  const Token& back() const { return list_.back(); }
  // As written (unquoted words only, for numbers; empty for a quoted one).
  std::string_view raw(std::size_t k) const;
  // Quotes removed (a doubled quote inside stands for one); in an unquoted
  // word '_' is a blank.
  std::string text(std::size_t k) const;

  std::vector<Token>& list() { return list_; }

 private:
  std::string_view text_;
  std::vector<Token> list_;
};

// Splits `text` from `begin` to `end` into tokens. `whitespaceOnly` keeps
// every run of non-blank characters one word (matrix values such as 1.5e-3,
// whose '-' would otherwise stand alone); otherwise the punctuation of NEXUS
// stands alone. Throws InputError for an unclosed quote or comment, and for
// a text beyond 4 GiB. Stops after `maxTokens` tokens: a reader that needs
// only a command's first words (its keyword, TREE NAME =) makes no token of
// the rest.
Tokens tokenize(std::string_view text, std::size_t begin, std::size_t end, bool whitespaceOnly,
                std::size_t maxTokens = SIZE_MAX);

// The same tokens one at a time, for a command whose words are too many to
// hold even so (a matrix's values: one at a time, whatever their number).
class TokenReader {
 public:
  TokenReader(std::string_view text, std::size_t begin, std::size_t end, bool whitespaceOnly);
  // The next token into `token`; false at the end.
  bool next(Token& token);
  std::string_view raw(const Token& token) const { return wordRaw(text_, token); }
  std::string text(const Token& token) const { return wordText(text_, token); }

 private:
  std::string_view text_;
  std::size_t p_;
  std::size_t end_;
  bool whitespaceOnly_;
};

// The most words a command whose words are all kept (TRANSLATE, TAXLABELS,
// DIMENSIONS, FORMAT) may have: a table of the 65,535 languages
// treeagree-stats holds takes some 200,000.
inline constexpr std::size_t kMaxCommandWords = std::size_t{1} << 20;

// The blanks between words, line breaks included.
bool isSpace(char c);

// The word in lower case, for keywords.
std::string lower(std::string_view word);

// The end of the comment that begins at text[p] == '[' (the offset after its
// ']'), or nothing when it is not closed.
std::optional<std::size_t> commentEnd(std::string_view text, std::size_t p);

// Whether `text` begins, after blanks, with "#NEXUS" (in any case); `after`
// is then the offset after it.
bool startsNexus(std::string_view text, std::size_t* after = nullptr);

}  // namespace treeagree::readers::nexus

#endif  // TREEAGREE_LIB_READERS_NEXUS_H_
