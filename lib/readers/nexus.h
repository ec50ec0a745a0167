// The pieces of NEXUS that the tree and matrix readers share: words of a
// command, with quoted words, comments in square brackets (nested) and the
// punctuation that stands alone.
#ifndef TREEAGREE_LIB_READERS_NEXUS_H_
#define TREEAGREE_LIB_READERS_NEXUS_H_

#include <cstddef>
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
// stands alone. Throws InputError for an unclosed quote or comment.
std::vector<Token> tokenize(std::string_view text, std::size_t begin, std::size_t end,
                            bool whitespaceOnly);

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
