#include "readers/nexus.h"

#include <algorithm>
#include <cctype>

#include "readers/source.h"

namespace treeagree::readers::nexus {
namespace {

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
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::size_t> commentEnd(std::string_view text, std::size_t p) {
  std::size_t depth = 0;
  for (; p < text.size(); ++p) {
    if (text[p] == '[') ++depth;
    if (text[p] == ']' && --depth == 0) return p + 1;
  }
  return std::nullopt;
}

bool startsNexus(std::string_view text, std::size_t* after) {
  static constexpr std::string_view kNexus = "#nexus";
  std::size_t p = 0;
  while (p < text.size() && isSpace(text[p])) ++p;
  if (text.size() - p < kNexus.size() || lower(text.substr(p, kNexus.size())) != kNexus) {
    return false;
  }
  if (after != nullptr) *after = p + kNexus.size();
  return true;
}

std::string_view Tokens::raw(std::size_t k) const {
  const Token& t = list_[k];
  return t.quoted ? std::string_view() : text_.substr(t.offset, t.size);
}

std::string Tokens::text(std::size_t k) const {
  const Token& t = list_[k];
  if (t.quoted) {
    std::size_t after = 0;
    // Read once already, so its closing quote is there.
    return *unquote(text_, t.offset, t.offset + t.size, after);
  }
  std::string out(text_.substr(t.offset, t.size));
  if (!t.punctuation) {
    for (char& c : out) {
      if (c == '_') c = ' ';
    }
  }
  return out;
}

Tokens tokenize(std::string_view text, std::size_t begin, std::size_t end, bool whitespaceOnly,
                std::size_t maxTokens) {
  Tokens tokens(text);
  if (end >= UINT32_MAX) throw InputError{begin, "a command longer than 4 GiB"};
  // Each token takes at least a byte: room reserved for them costs memory
  // only once it holds one, and the list never moves on the way.
  tokens.list().reserve(std::min(maxTokens, end > begin ? end - begin : 0));
  std::vector<Token>& list = tokens.list();
  std::size_t p = begin;
  while (p < end && list.size() < maxTokens) {
    const char c = text[p];
    if (isSpace(c)) {
      ++p;
      continue;
    }
    if (c == '[') {
      std::optional<std::size_t> close = commentEnd(text.substr(0, end), p);
      if (!close) throw InputError{p, "a comment '[' is not closed by ']'"};
      p = *close;
      continue;
    }
    Token token;
    token.offset = static_cast<std::uint32_t>(p);
    if (c == '\'') {
      token.quoted = true;
      if (!unquoteEnd(text, p, end, p)) throw InputError{token.offset, "a quoted name is not closed"};
    } else if (!whitespaceOnly && isPunctuation(c)) {
      token.punctuation = true;
      ++p;
    } else {
      while (p < end && !isSpace(text[p]) && text[p] != '[' && text[p] != '\'' &&
             (whitespaceOnly || !isPunctuation(text[p]))) {
        ++p;
      }
    }
    token.size = static_cast<std::uint32_t>(p - token.offset);
    list.push_back(token);
  }
  return tokens;
}

}  // namespace treeagree::readers::nexus
