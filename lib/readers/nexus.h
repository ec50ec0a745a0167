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

struct Token {
  std::string text;    // quotes removed; in an unquoted word '_' is a blank
  std::string raw;     // as written (unquoted words only; for numbers)
  std::size_t offset;  // where it begins in the text
  bool quoted = false;
  bool punctuation = false;  // one of ( ) , ; : = * and the like
};

// Splits `text` from `begin` to `end` into tokens. `whitespaceOnly` keeps
// every run of non-blank characters one word (matrix values such as 1.5e-3,
// whose '-' would otherwise stand alone); otherwise the punctuation of NEXUS
// stands alone. Throws InputError for an unclosed quote or comment. Stops
// after `maxTokens` tokens: a reader that needs only a command's first
// words (its keyword, TREE NAME =) makes no token of the rest.
std::vector<Token> tokenize(std::string_view text, std::size_t begin, std::size_t end,
                            bool whitespaceOnly, std::size_t maxTokens = SIZE_MAX);

// The same tokens one at a time, for a command whose words are too many to
// hold at once (a matrix's values).
class TokenReader {
 public:
  TokenReader(std::string_view text, std::size_t begin, std::size_t end, bool whitespaceOnly)
      : text_(text), p_(begin), end_(end), whitespaceOnly_(whitespaceOnly) {}
  // The next token into `token`; false at the end.
  bool next(Token& token);

 private:
  std::string_view text_;
  std::size_t p_;
  std::size_t end_;
  bool whitespaceOnly_;
};

// The most words a command whose words are all kept (TRANSLATE, TAXLABELS,
// DIMENSIONS, FORMAT) may have: a table of the 65,535 languages
// treeagree-stats holds takes some 200,000. A token takes some 80 bytes.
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
