#include "readers/nexus.h"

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

std::vector<Token> tokenize(std::string_view text, std::size_t begin, std::size_t end,
                            bool whitespaceOnly, std::size_t maxTokens) {
  std::vector<Token> tokens;
  std::size_t p = begin;
  while (p < end && tokens.size() < maxTokens) {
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
    token.offset = p;
    if (c == '\'') {
      token.quoted = true;
      std::optional<std::string> word = unquote(text, p, end, p);
      if (!word) throw InputError{token.offset, "a quoted name is not closed"};
      token.text = std::move(*word);
      tokens.push_back(std::move(token));
      continue;
    }
    if (!whitespaceOnly && isPunctuation(c)) {
      token.punctuation = true;
      token.text = token.raw = std::string(1, c);
      ++p;
      tokens.push_back(std::move(token));
      continue;
    }
    while (p < end && !isSpace(text[p]) && text[p] != '[' && text[p] != '\'' &&
           (whitespaceOnly || !isPunctuation(text[p]))) {
      token.raw += text[p];
      token.text += text[p] == '_' ? ' ' : text[p];
      ++p;
    }
    tokens.push_back(std::move(token));
  }
  return tokens;
}

}  // namespace treeagree::readers::nexus
