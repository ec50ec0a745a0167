/*
 * Turns UTF-16 text that begins with a byte-order mark into UTF-8, and finds where other text
 * stops being well-formed UTF-8. Whole strings and piecewise sources share one decoder, which
 * carries half-read units and surrogates from one call to the next and has to be finished once at
 * the end of the text. The piecewise source decides at its first read whether to decode or to pass
 * bytes through, and keeps to that. The checking functions work on plain bytes and change nothing;
 * they supply the position and the wording for messages about a file's encoding.
 */
#include "readers/encoding.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace treeagree::readers {
namespace {

// Writes one code point in one to four bytes; U+00E1 becomes C3 A1. Nothing is checked here, so
// the caller must not pass a lone surrogate. The largest value a surrogate pair can make is
// 0x10FFFF, which fits the four-byte form.
void appendUtf8(std::string& out, uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

constexpr uint32_t kReplacement = 0xFFFD;

// Re-encodes UTF-16 code units, keeping across calls what a piece leaves
// unfinished: an odd byte, a high surrogate waiting for its low half.
class Utf16Decoder {
 public:
  // The byte-order mark must be removed before the first call to decode(), or it would come out as
  // a character of the text.
  explicit Utf16Decoder(bool littleEndian) : little_(littleEndian) {}
  // Appends the UTF-8 of `bytes` (continuing the previous call) to `out`.
  void decode(std::string_view bytes, std::string& out) {
    for (char c : bytes) {
      // The first byte of a unit is only stored, so a piece may end in the middle of a unit and
      // the next call completes it.
      if (!haveByte_) {
        byte_ = static_cast<unsigned char>(c);
        haveByte_ = true;
        continue;
      }
      haveByte_ = false;
      const auto b = static_cast<unsigned char>(c);
      // The bytes 41 00 are the unit 0x0041 little end first and 0x4100 big end first.
      const uint32_t unit = little_ ? (byte_ | (b << 8)) : ((byte_ << 8) | b);
      unit16(unit, out);
    }
  }
  // The end of the text: what is left unfinished is a replacement.
  void finish(std::string& out) {
    // The waiting surrogate came before the odd byte, and each gets its own replacement. Clearing
    // both means that a second call adds nothing.
    if (high_ != 0) appendUtf8(out, kReplacement);
    if (haveByte_) appendUtf8(out, kReplacement);
    high_ = 0;
    haveByte_ = false;
  }

 private:
  // Handles one unit given what came before: a high surrogate is held back until the next unit
  // shows whether it has a partner.
  void unit16(uint32_t unit, std::string& out) {
    if (high_ != 0) {
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        // Each half carries ten bits: D834 DD1E gives 0x10000 + (0x34 << 10) + 0x11E = 0x1D11E.
        appendUtf8(out, 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
        high_ = 0;
        return;
      }
      // Only the unpaired high surrogate is replaced. The current unit goes on to the tests below,
      // so an ordinary character after it is kept, and another high surrogate starts a new wait.
      appendUtf8(out, kReplacement);
      high_ = 0;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_ = unit;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      appendUtf8(out, kReplacement);
    } else {
      appendUtf8(out, unit);
    }
  }

  bool little_;
  bool haveByte_ = false;
  uint32_t byte_ = 0;
  // The high surrogate still waiting, or 0 for none; 0 cannot be mistaken for a surrogate, as
  // those start at 0xD800.
  uint32_t high_ = 0;
};

// A source's bytes, re-encoded as they are read when its first two bytes
// are a UTF-16 byte-order mark. The mark is looked for at the first read,
// not at the opening, so that a file the system will not read (a
// directory) fails where reads fail.
class Utf8ByteSource final : public ByteSource {
 public:
  explicit Utf8ByteSource(std::unique_ptr<ByteSource> source) : source_(std::move(source)) {}
  std::size_t read(char* buffer, std::size_t size) override {
    if (!sniffed_) sniff();
    if (!decoder_) {
      const std::size_t head = take(buffer, size);
      // The bytes taken to look for the mark go out first, and the source fills what room is left.
      // It is not asked when they already fill the buffer.
      return head == size ? head : head + source_->read(buffer + head, size - head);
    }
    // Loops because a piece may yield no output, such as a single byte or a lone high surrogate;
    // returning 0 then would look like the end of the text. Bytes already handed out are erased
    // before each refill, which keeps the buffer from growing with the file.
    while (pending_.size() - pos_ < size && !ended_) {
      pending_.erase(0, pos_);
      pos_ = 0;
      char raw[1 << 15];
      const std::size_t n = source_->read(raw, sizeof raw);
      if (n == 0) {
        // Done once, when the source runs dry; ended_ keeps later calls from reading or finishing
        // again.
        decoder_->finish(pending_);
        ended_ = true;
      } else {
        decoder_->decode(std::string_view(raw, n), pending_);
      }
    }
    return take(buffer, size);
  }
  // UTF-16 becomes UTF-8 of another length: only bytes passed on as they
  // are have a size known in advance.
  std::size_t remainingHint() const override {
    return sniffed_ && !decoder_ ? pending_.size() - pos_ + source_->remainingHint() : 0;
  }

 private:
  void sniff() {
    sniffed_ = true;
    char two[2];
    // A read may return a single byte, so it is repeated until there are two or the source ends. A
    // text shorter than that counts as UTF-8, and its bytes stay in pending_ to be passed on.
    while (pending_.size() < 2) {
      const std::size_t n = source_->read(two, 2 - pending_.size());
      if (n == 0) break;
      pending_.append(two, n);
    }
    const TextEncoding encoding = detectEncoding(pending_);
    if (encoding != TextEncoding::kUtf8) {
      decoder_.emplace(encoding == TextEncoding::kUtf16Le);
      // Drops the mark; pos_ is still 0 here, as nothing has been handed out yet.
      pending_.clear();
    }
  }
  std::size_t take(char* buffer, std::size_t size) {
    const std::size_t n = std::min(size, pending_.size() - pos_);
    std::memcpy(buffer, pending_.data() + pos_, n);
    pos_ += n;
    return n;
  }

  std::unique_ptr<ByteSource> source_;
  bool sniffed_ = false;
  // Set by sniff() only for UTF-16, and so also the switch between decoding and passing through.
  std::optional<Utf16Decoder> decoder_;
  // Bytes waiting to be handed out, from pos_ on: the sniffed bytes as they came, or decoded
  // UTF-8.
  std::string pending_;
  std::size_t pos_ = 0;
  bool ended_ = false;
};

}  // namespace

TextEncoding detectEncoding(std::string_view bytes) {
  // The bytes are compared with char literals because, where char is signed, 0xFF as an int would
  // not equal a char.
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') return TextEncoding::kUtf16Le;
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') return TextEncoding::kUtf16Be;
  return TextEncoding::kUtf8;
}

std::string asUtf8(std::string bytes) {
  const TextEncoding encoding = detectEncoding(bytes);
  if (encoding == TextEncoding::kUtf8) return bytes;
  Utf16Decoder decoder(encoding == TextEncoding::kUtf16Le);
  std::string out;
  // One and a half bytes per unit, so 1000 bytes reserve 750. This is only an estimate: ASCII
  // needs 500 and some scripts up to 1500, for which the string grows.
  out.reserve(bytes.size() / 2 * 3 / 2);
  decoder.decode(std::string_view(bytes).substr(2), out);
  decoder.finish(out);
  return out;
}

std::unique_ptr<ByteSource> utf8ByteSource(std::unique_ptr<ByteSource> source) {
  if (!source) return source;
  return std::make_unique<Utf8ByteSource>(std::move(source));
}

// Reads p[0] before looking at `left`, so at least one byte must be there. Lead bytes C0 and C1
// could only start overlong forms, and those from F5 on only values past U+10FFFF, so they are
// refused at once.
std::size_t utf8Length(const unsigned char* p, std::size_t left) {
  const unsigned char c = p[0];
  std::size_t length;
  uint32_t code;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    code = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    code = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    code = c & 0x07u;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((p[k] & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (p[k] & 0x3Fu);
  }
  // The smallest code that needs each length, indexed by the length. E0 80 80 decodes to 0, below
  // 0x800, and is refused as overlong.
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

std::size_t firstNonUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  // Moves by whole sequences, so the offset returned is where the bad sequence starts: for "ab"
  // and a cut-off E2 82 it is 2, not the end of the text.
  for (std::size_t k = 0; k < text.size();) {
    const std::size_t length = utf8Length(p + k, text.size() - k);
    if (length == 0) return k;
    k += length;
  }
  return std::string_view::npos;
}

std::string notUtf8Note(std::string_view text, const std::string& where) {
  const std::size_t at = firstNonUtf8(text);
  if (at == std::string_view::npos) {
    // NUL is valid UTF-8, so ASCII letters stored as UTF-16 without a mark pass the check above
    // and are recognised only by their NUL bytes.
    if (text.find('\0') == std::string_view::npos) return "";
    return "the file holds NUL bytes, as UTF-16 text without its byte-order mark does; save it "
           "as UTF-8 (or as UTF-16 with its mark), or convert it: iconv -f UTF-16LE -t UTF-8";
  }
  char byte[8];
  // Without the cast a negative char would be widened and print as FFFFFFE1 instead of E1.
  std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(text[at]));
  return std::string("the file is not UTF-8 (byte ") + byte + " at " + where +
         "), perhaps Windows-1252 or Latin-1, so its names may not match those of the other "
         "file; save it as UTF-8, or convert it: iconv -f WINDOWS-1252 -t UTF-8 FILE > "
         "FILE.utf8";
}

}  // namespace treeagree::readers
