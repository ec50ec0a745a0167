#include "readers/encoding.h"

#include <gtest/gtest.h>

#include <string>

#include "readers/source.h"

namespace treeagree::readers {
namespace {

// "Mam de Tacaná" and U+1D11E (a surrogate pair), with a tab and CR LF.
const std::string kUtf8 = "Mam de Tacan\xC3\xA1\t\xF0\x9D\x84\x9E\r\n";

std::string utf16(const std::string& utf8, bool little) {
  std::u16string units;
  for (std::size_t k = 0; k < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[k]);
    uint32_t code;
    std::size_t n;
    if (c < 0x80) {
      code = c, n = 1;
    } else if (c < 0xE0) {
      code = c & 0x1Fu, n = 2;
    } else if (c < 0xF0) {
      code = c & 0x0Fu, n = 3;
    } else {
      code = c & 0x07u, n = 4;
    }
    for (std::size_t j = 1; j < n; ++j) code = (code << 6) | (utf8[k + j] & 0x3F);
    k += n;
    if (code >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(code);
    }
  }
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t u : units) {
    const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out += little ? lo : hi;
    out += little ? hi : lo;
  }
  return out;
}

TEST(Encoding, Utf16WithItsMarkIsReadAsUtf8) {
  for (bool little : {true, false}) {
    const std::string bytes = utf16(kUtf8, little);
    EXPECT_EQ(asUtf8(bytes), kUtf8);
    EXPECT_EQ(SourceText("m.txt", bytes).text(), kUtf8);
    // Piece by piece, a byte at a time: pairs and surrogates across reads.
    auto source = utf8ByteSource(memoryByteSource(bytes));
    std::string read;
    char c;
    while (source->read(&c, 1) == 1) read += c;
    EXPECT_EQ(read, kUtf8);
  }
  // UTF-8 passes unchanged, its own mark left to SourceText.
  EXPECT_EQ(asUtf8(kUtf8), kUtf8);
  auto plain = utf8ByteSource(memoryByteSource("\xEF\xBB\xBF(A,B);"));
  char buffer[64];
  EXPECT_EQ(std::string(buffer, plain->read(buffer, sizeof buffer)), "\xEF\xBB\xBF(A,B);");
}

TEST(Encoding, BrokenUtf16BecomesReplacementCharacters) {
  // A lone low surrogate, a high one followed by 'A', an odd last byte.
  const std::string bytes = std::string("\xFF\xFE\x00\xDC\x00\xD8\x41\x00\x42", 9);
  EXPECT_EQ(asUtf8(bytes), "\xEF\xBF\xBD\xEF\xBF\xBD" "A\xEF\xBF\xBD");
}

TEST(Encoding, TextThatIsNotUtf8IsNamedWithTheFix) {
  EXPECT_EQ(firstNonUtf8(kUtf8), std::string_view::npos);
  EXPECT_EQ(firstNonUtf8("Mam de Tacan\xE1\n"), 12u);   // Windows-1252
  EXPECT_EQ(firstNonUtf8("\xC0\x80"), 0u);              // overlong
  EXPECT_EQ(firstNonUtf8("ab\xED\xA0\x80"), 2u);        // a surrogate
  EXPECT_EQ(firstNonUtf8("ab\xE2\x82"), 2u);            // cut short
  EXPECT_EQ(notUtf8Note(kUtf8, "x"), "");
  const std::string note = notUtf8Note("Mam de Tacan\xE1\n", "line 1, column 13");
  EXPECT_NE(note.find("not UTF-8 (byte 0xE1 at line 1, column 13)"), std::string::npos) << note;
  EXPECT_NE(note.find("iconv -f WINDOWS-1252 -t UTF-8"), std::string::npos) << note;
  EXPECT_NE(notUtf8Note(std::string("A\0B\0", 4), "x").find("UTF-16"), std::string::npos);
}

}  // namespace
}  // namespace treeagree::readers
