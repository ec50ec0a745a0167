#include "readers/source.h"

#include "readers/encoding.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace treeagree::readers {

SourceText::SourceText(std::string name, std::string bytes)
    : SourceText(std::move(name), std::move(bytes), 1, 1) {}

SourceText::SourceText(std::string name, std::string bytes, std::size_t line, std::size_t column)
    : name_(std::move(name)),
      // A whole file in UTF-16 (with its byte-order mark) is read as the
      // UTF-8 of the same text.
      bytes_(line == 1 && column == 1 ? asUtf8(std::move(bytes)) : std::move(bytes)),
      firstLine_(line),
      firstColumn_(column) {
  const bool beginsFile = line == 1 && column == 1;
  start_ = beginsFile && bytes_.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  std::string_view body = text();
  lineStarts_.push_back(0);
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\n') lineStarts_.push_back(i + 1);
  }
}

std::string_view SourceText::text() const { return std::string_view(bytes_).substr(start_); }

SourceText::Position SourceText::position(std::size_t offset) const {
  auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
  std::size_t line = static_cast<std::size_t>(after - lineStarts_.begin());
  const std::size_t column = offset - lineStarts_[line - 1] + 1;
  return {firstLine_ + line - 1, line == 1 ? firstColumn_ + column - 1 : column};
}

void Diagnostics::error(const SourceText& source, std::size_t offset, std::string message) {
  SourceText::Position at = source.position(offset);
  add(Severity::kError, source.name(), at.line, at.column, message);
}

void Diagnostics::warning(const SourceText& source, std::size_t offset, std::string message) {
  SourceText::Position at = source.position(offset);
  add(Severity::kWarning, source.name(), at.line, at.column, message);
}

void Diagnostics::error(const FileError& e) {
  add(Severity::kError, e.file, e.line, e.column, e.message);
}

void Diagnostics::fileError(const std::string& file, std::string message) {
  add(Severity::kError, file, 0, 0, message);
}

void Diagnostics::fileWarning(const std::string& file, std::string message) {
  add(Severity::kWarning, file, 0, 0, message);
}

void Diagnostics::moreErrors(const SourceText& source, std::size_t offset,
                             const std::string& message, std::size_t count) {
  if (count == 0) return;
  SourceText::Position at = source.position(offset);
  add(Severity::kError, source.name(), at.line, at.column, message, count, false);
}

namespace {

// What messages of one kind share: the text without what is quoted and
// without digits ("the leaf '' has no row in the matrix").
std::string shapeOf(const std::string& message) {
  std::string shape;
  bool inQuote = false;
  for (std::size_t k = 0; k < message.size(); ++k) {
    const char c = message[k];
    if (c == '\'') {
      // A quote opens after a blank or '(' and closes before a blank, a
      // punctuation mark or the end: a name that holds a quote stays whole.
      const bool opens = !inQuote && (k == 0 || message[k - 1] == ' ' || message[k - 1] == '(');
      const bool closes = inQuote && (k + 1 == message.size() || message[k + 1] == ' ' ||
                                      message[k + 1] == ',' || message[k + 1] == ';' ||
                                      message[k + 1] == ')' || message[k + 1] == ':');
      if (opens || closes) {
        inQuote = opens;
        shape += c;
        continue;
      }
    }
    if (inQuote || (c >= '0' && c <= '9')) continue;
    shape += c;
  }
  return shape;
}

}  // namespace

void Diagnostics::add(Severity severity, const std::string& file, std::size_t line,
                      std::size_t column, const std::string& message, std::size_t count,
                      bool show) {
  auto known = std::find(files_.begin(), files_.end(), file);
  const std::size_t index = static_cast<std::size_t>(known - files_.begin());
  if (known == files_.end()) files_.push_back(file);
  (severity == Severity::kError ? errors_ : warnings_) += count;
  const std::string key = std::string(severity == Severity::kError ? "e" : "w") +
                          std::to_string(index) + ":" + shapeOf(message);
  auto [slot, fresh] = kindOf_.emplace(key, kinds_.size());
  if (fresh) kinds_.emplace_back();
  Kind& kind = kinds_[slot->second];
  kind.count += count;
  if (!show) return;
  std::string where = file + ":";
  if (line > 0) where += std::to_string(line) + ":" + std::to_string(column) + ":";
  Entry entry{severity, index, line, column,
              where + (severity == Severity::kError ? " error: " : " warning: ") + message + "\n",
              slot->second};
  if (kind.shown.size() < kShownOfAKind) {
    kind.shown.push_back(entries_.size());
    entries_.push_back(std::move(entry));
    return;
  }
  // Only the first kShownOfAKind by place are kept: a later one that comes
  // before the last kept takes its entry.
  auto place = [this](std::size_t k) { return std::tuple(entries_[k].line, entries_[k].column); };
  std::size_t last = kind.shown[0];
  for (std::size_t k : kind.shown) {
    if (place(last) < place(k)) last = k;
  }
  if (std::tuple(line, column) < place(last)) entries_[last] = std::move(entry);
}

std::string Diagnostics::text() const {
  std::vector<const Entry*> sorted;
  sorted.reserve(entries_.size());
  for (const Entry& e : entries_) sorted.push_back(&e);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) {
    if (a->severity != b->severity) return a->severity == Severity::kError;
    if (a->file != b->file) return a->file < b->file;
    return a->line != b->line ? a->line < b->line : a->column < b->column;
  });
  // After the last shown message of a kind, how many more of it there are.
  std::vector<std::size_t> left(kinds_.size());
  for (std::size_t k = 0; k < kinds_.size(); ++k) left[k] = kinds_[k].shown.size();
  std::string out;
  for (const Entry* e : sorted) {
    out += e->text;
    if (--left[e->kind] != 0) continue;
    const Kind& kind = kinds_[e->kind];
    if (kind.count <= kind.shown.size()) continue;
    const bool error = e->severity == Severity::kError;
    const std::size_t more = kind.count - kind.shown.size();
    out += files_[e->file] + (error ? ": error: and " : ": warning: and ") +
           std::to_string(more) + " more " +
           (error ? (more == 1 ? "error" : "errors") : (more == 1 ? "warning" : "warnings")) +
           " of this kind\n";
  }
  return out;
}

std::string quoted(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  if (text.size() > kQuotedBytes) {
    // The beginning and the end, each cut at a character boundary (not
    // inside a UTF-8 sequence).
    std::size_t head = kQuotedBytes * 3 / 4;
    while (head > 0 && (static_cast<unsigned char>(text[head]) & 0xC0) == 0x80) --head;
    std::size_t tail = text.size() - kQuotedBytes / 5;
    while (tail < text.size() && (static_cast<unsigned char>(text[tail]) & 0xC0) == 0x80) ++tail;
    std::string shortened = quoted(text.substr(0, head));
    shortened.pop_back();
    return shortened + "..." + quoted(text.substr(tail)).substr(1);
  }
  std::string out = "'";
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      // A line break or other control byte would garble the message itself.
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::optional<std::string> unquote(std::string_view text, std::size_t open, std::size_t end,
                                   std::size_t& after) {
  const char quote = text[open];
  // The closing quote is found first, so that the text is made at its
  // size: grown as it comes, a huge one would take up to three times it.
  std::size_t close = open + 1;
  std::size_t doubled = 0;
  for (;; close += 2, ++doubled) {
    close = text.find(quote, close);
    if (close >= end) return std::nullopt;
    if (close + 1 >= end || text[close + 1] != quote) break;
  }
  std::string out;
  out.reserve(close - open - 1 - doubled);
  for (std::size_t p = open + 1; p < close; ++p) {
    out += text[p];
    if (text[p] == quote) ++p;  // the first of a doubled quote
  }
  after = close + 1;
  return out;
}

std::string lineOf(const SourceText& source, std::size_t offset) {
  return "line " + std::to_string(source.position(offset).line);
}

std::string plural(std::size_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace treeagree::readers
