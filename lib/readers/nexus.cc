/*
 * Cuts the text of a NEXUS command into tokens that are only offsets and sizes, and turns a token
 * back into its word on demand. TokenReader::next() does the cutting; tokenize() collects its
 * tokens in a list up to a limit. Positions always refer to the whole text, even when a piece of
 * it is read, so an error can name its place there.
 */
#include "readers/nexus.h"

#include <algorithm>
#include <cctype>

#include "readers/source.h"

namespace treeagree::readers::nexus {
namespace {

// Square brackets and the single quote are absent because next() deals with them first. Nor are
// '-', '+' and '.' here, so they stay inside a word.
bool isPunctuation(char c) {
  switch (c) {
    case '(': case ')': case '{': case '}': case '/': case '\\': case ',': case ';':
    case ':': case '=': case '*': case '"': case '`': case '<': case '>':
      return true;
    default:
      return false;
  }
}

// Where the quoted word that opens at text[open] ends (after its closing
// quote), as unquote() reads it; false when no quote closes it before `end`.
bool unquoteEnd(std::string_view text, std::size_t open, std::size_t end, std::size_t& after) {
  const char quote = text[open];
  for (std::size_t p = open + 1; p < end; ++p) {
    if (text[p] != quote) continue;
    // A doubled quote is skipped as a pair. In 'O''Brien' the quotes at 2 and 3 are passed over,
    // the one at 9 closes the word, and `after` is 10.
    if (p + 1 < end && text[p + 1] == quote) {
      ++p;
    } else {
      after = p + 1;
      return true;
    }
  }
  return false;
}

}  // namespace

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string lower(std::string_view word) {
  std::string out(word);
  // tolower is undefined for negative values other than EOF, which a plain char beyond ASCII may
  // be; hence the cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::size_t> commentEnd(std::string_view text, std::size_t p) {
  std::size_t depth = 0;
  for (; p < text.size(); ++p) {
    if (text[p] == '[') ++depth;
    // The text must begin with '[' at p, so depth is at least 1 at each ']' met. For "[a [b] c]"
    // it runs 1, 2, 1, 0 and the result is 9.
    if (text[p] == ']' && --depth == 0) return p + 1;
  }
  return std::nullopt;
}

bool startsNexus(std::string_view text, std::size_t* after) {
  static constexpr std::string_view kNexus = "#nexus";
  std::size_t p = 0;
  while (p < text.size() && isSpace(text[p])) ++p;
  // The length is compared first, so that a shorter text is refused without taking a piece of it.
  if (text.size() - p < kNexus.size() || lower(text.substr(p, kNexus.size())) != kNexus) {
    return false;
  }
  if (after != nullptr) *after = p + kNexus.size();
  return true;
}

std::string_view wordRaw(std::string_view text, const Token& t) {
  return t.quoted ? std::string_view() : text.substr(t.offset, t.size);
}

std::string wordText(std::string_view text, const Token& t) {
  if (t.quoted) {
    std::size_t after = 0;
    // Read once already, so its closing quote is there.
    return *unquote(text, t.offset, t.offset + t.size, after);
  }
  std::string out(text.substr(t.offset, t.size));
  if (!t.punctuation) {
    for (char& c : out) {
      if (c == '_') c = ' ';
    }
  }
  return out;
}

std::string_view Tokens::raw(std::size_t k) const { return wordRaw(text_, list_[k]); }

std::string Tokens::text(std::size_t k) const { return wordText(text_, list_[k]); }

TokenReader::TokenReader(std::string_view text, std::size_t begin, std::size_t end,
                         bool whitespaceOnly)
    : text_(text), p_(begin), end_(end), whitespaceOnly_(whitespaceOnly) {
  // Tokens keep offsets and sizes in 32 bits; with `end` below that bound the casts in next() lose
  // nothing.
  if (end >= UINT32_MAX) throw InputError{begin, "a command longer than 4 GiB"};
}

bool TokenReader::next(Token& token) {
  while (p_ < end_) {
    const char c = text_[p_];
    if (isSpace(c)) {
      ++p_;
      continue;
    }
    if (c == '[') {
      // The text is cut at end_, so a ']' beyond the command cannot close a comment inside it.
      std::optional<std::size_t> close = commentEnd(text_.substr(0, end_), p_);
      if (!close) throw InputError{p_, "a comment '[' is not closed by ']'"};
      p_ = *close;
      continue;
    }
    token = Token{};
    token.offset = static_cast<std::uint32_t>(p_);
    if (c == '\'') {
      token.quoted = true;
      // p_ goes in by value as the opening quote and comes back by reference as the place after
      // the closing one.
      if (!unquoteEnd(text_, p_, end_, p_)) {
        throw InputError{token.offset, "a quoted name is not closed"};
      }
    } else if (!whitespaceOnly_ && isPunctuation(c)) {
      token.punctuation = true;
      ++p_;
    } else {
      // Blanks, comments, quotes and punctuation were handled above, so at least one byte is taken
      // and the reader moves on. '[' and a quote end a word even with whitespaceOnly_: 1.5[x]2
      // gives 1.5 and 2.
      while (p_ < end_ && !isSpace(text_[p_]) && text_[p_] != '[' && text_[p_] != '\'' &&
             (whitespaceOnly_ || !isPunctuation(text_[p_]))) {
        ++p_;
      }
    }
    token.size = static_cast<std::uint32_t>(p_ - token.offset);
    return true;
  }
  return false;
}

Tokens tokenize(std::string_view text, std::size_t begin, std::size_t end, bool whitespaceOnly,
                std::size_t maxTokens) {
  Tokens tokens(text);
  TokenReader reader(text, begin, end, whitespaceOnly);
  // Each token takes at least a byte: room reserved for them costs memory
  // only once it holds one, and the list never moves on the way.
  tokens.list().reserve(std::min(maxTokens, end > begin ? end - begin : 0));
  std::vector<Token>& list = tokens.list();
  // The count is tested before next() is called, so text after the last wanted token is not looked
  // at and cannot throw.
  for (Token token; list.size() < maxTokens && reader.next(token);) list.push_back(token);
  return tokens;
}

}  // namespace treeagree::readers::nexus
