/*
 * Turns byte offsets into line and column positions and collects messages that carry them. A
 * source indexes its line starts once, on construction; each message is formatted in full when
 * reported, and sorting waits until the text is asked for.
 */
#include "source.h"

#include <algorithm>
#include <utility>

namespace treeagree::prep {

SourceText::SourceText(std::string name, std::string bytes)
    : name_(std::move(name)), bytes_(std::move(bytes)) {
  // Must be set before text() is called below, which skips this many bytes.
  start_ = bytes_.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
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
  return {line, offset - lineStarts_[line - 1] + 1};
}

void Diagnostics::error(const SourceText& source, std::size_t offset, std::string message) {
  ++errors_;
  add(Severity::kError, source, offset, message);
}

void Diagnostics::warning(const SourceText& source, std::size_t offset, std::string message) {
  add(Severity::kWarning, source, offset, message);
}

void Diagnostics::add(Severity severity, const SourceText& source, std::size_t offset,
                      const std::string& message) {
  // Files are told apart by address, not by name.
  auto known = std::find(files_.begin(), files_.end(), &source);
  // Taken before push_back, which may invalidate the iterator; for a new file it equals the index
  // about to be filled.
  const std::size_t file = static_cast<std::size_t>(known - files_.begin());
  if (known == files_.end()) files_.push_back(&source);
  SourceText::Position at = source.position(offset);
  entries_.push_back(
      {file, offset,
       source.name() + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) +
           (severity == Severity::kError ? ": error: " : ": warning: ") + message + "\n"});
}

std::string Diagnostics::text() const {
  std::vector<Entry> sorted = entries_;
  // Stable, so messages at one offset keep the order they were reported in.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
    return a.file != b.file ? a.file < b.file : a.offset < b.offset;
  });
  std::string out;
  for (const Entry& e : sorted) out += e.line;
  return out;
}

std::string quoted(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "'";
  for (char c : text) {
    // Where char is signed, UTF-8 bytes would be negative and pass for control bytes.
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

}  // namespace treeagree::prep
