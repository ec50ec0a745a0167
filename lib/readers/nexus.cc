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

bool TokenReader::next(Token& token) {
  while (p_ < end_) {
    const char c = text_[p_];
    if (isSpace(c)) {
      ++p_;
      continue;
    }
    if (c == '[') {
      std::optional<std::size_t> close = commentEnd(text_.substr(0, end_), p_);
      if (!close) throw InputError{p_, "a comment '[' is not closed by ']'"};
      p_ = *close;
      continue;
    }
    token = Token{};
    token.offset = p_;
    if (c == '\'') {
      token.quoted = true;
      std::optional<std::string> word = unquote(text_, p_, end_, p_);
      if (!word) throw InputError{token.offset, "a quoted name is not closed"};
      token.text = std::move(*word);
      return true;
    }
    if (!whitespaceOnly_ && isPunctuation(c)) {
      token.punctuation = true;
      token.text = token.raw = std::string(1, c);
      ++p_;
      return true;
    }
    const std::size_t from = p_;
    while (p_ < end_ && !isSpace(text_[p_]) && text_[p_] != '[' && text_[p_] != '\'' &&
           (whitespaceOnly_ || !isPunctuation(text_[p_]))) {
      ++p_;
    }
    token.raw.assign(text_.substr(from, p_ - from));
    token.text = token.raw;
    for (char& t : token.text) {
      if (t == '_') t = ' ';
    }
    return true;
  }
  return false;
}

std::vector<Token> tokenize(std::string_view text, std::size_t begin, std::size_t end,
                            bool whitespaceOnly, std::size_t maxTokens) {
  std::vector<Token> tokens;
  TokenReader reader(text, begin, end, whitespaceOnly);
  Token token;
  while (tokens.size() < maxTokens && reader.next(token)) tokens.push_back(std::move(token));
  return tokens;
}

}  // namespace treeagree::readers::nexus
