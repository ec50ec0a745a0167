#include "readers/source.h"

#include <algorithm>
#include <utility>

namespace treeagree::readers {

SourceText::SourceText(std::string name, std::string bytes)
    : SourceText(std::move(name), std::move(bytes), 1, 1) {}

SourceText::SourceText(std::string name, std::string bytes, std::size_t line, std::size_t column)
    : name_(std::move(name)), bytes_(std::move(bytes)), firstLine_(line), firstColumn_(column) {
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

void Diagnostics::add(Severity severity, const std::string& file, std::size_t line,
                      std::size_t column, const std::string& message) {
  auto known = std::find(files_.begin(), files_.end(), file);
  const std::size_t index = static_cast<std::size_t>(known - files_.begin());
  if (known == files_.end()) files_.push_back(file);
  ++(severity == Severity::kError ? errors_ : warnings_);
  std::string where = file + ":";
  if (line > 0) where += std::to_string(line) + ":" + std::to_string(column) + ":";
  entries_.push_back(
      {severity, index, line, column,
       where + (severity == Severity::kError ? " error: " : " warning: ") + message + "\n"});
}

std::string Diagnostics::text() const {
  std::vector<Entry> sorted = entries_;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
    if (a.severity != b.severity) return a.severity == Severity::kError;
    if (a.file != b.file) return a.file < b.file;
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  std::string out;
  for (const Entry& e : sorted) out += e.text;
  return out;
}

std::string quoted(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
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
  std::string out;
  for (std::size_t p = open + 1; p < end; ++p) {
    if (text[p] != quote) {
      out += text[p];
    } else if (p + 1 < end && text[p + 1] == quote) {
      out += quote;
      ++p;
    } else {
      after = p + 1;
      return out;
    }
  }
  return std::nullopt;
}

std::string plural(std::size_t count, const std::string& one, const std::string& many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace treeagree::readers
