#include "readers/text_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace treeagree::readers {
namespace {

constexpr std::size_t kPiece = TextBuffer::kPiece;

// Bytes that tell their place, so a piece copied twice, out of order or
// short shows.
std::string pattern(std::size_t size, std::size_t from = 0) {
  std::string s(size, '\0');
  for (std::size_t k = 0; k < size; ++k) s[k] = static_cast<char>('a' + (from + k) * 7 % 26);
  return s;
}

// Sizes about the end of the first string and of the pieces after it, put in
// byte by byte, in runs of several sizes, and with room expected first.
TEST(TextBuffer, GivesBackTheTextByteForByteWhateverWayItCame) {
  const std::size_t sizes[] = {0, 1, 15, 4096, kPiece - 1, kPiece, kPiece + 1,
                               3 * kPiece - 1, 3 * kPiece, 3 * kPiece + 7};
  const std::size_t runs[] = {1, 3, 65536, kPiece + 5};
  for (std::size_t size : sizes) {
    const std::string text = pattern(size);
    {
      TextBuffer b;
      for (char c : text) b.push(c);
      EXPECT_EQ(b.size(), size);
      EXPECT_EQ(b.take(), text) << size << " by byte";
      EXPECT_EQ(b.size(), 0u);
      EXPECT_EQ(b.take(), "");
    }
    for (std::size_t run : runs) {
      TextBuffer b;
      for (std::size_t at = 0; at < size; at += run) {
        const std::size_t n = std::min(run, size - at);
        if (at / run % 2 == 1 && n == run) {
          for (std::size_t k = 0; k < n; ++k) b.push(text[at + k]);  // runs and bytes mixed
        } else {
          b.append(text.data() + at, n);
        }
      }
      EXPECT_EQ(b.size(), size);
      EXPECT_EQ(b.take(), text) << size << " in runs of " << run;
    }
    for (std::size_t expected : {size, size / 2, 2 * size + 1}) {
      TextBuffer b;
      b.expect(expected);
      b.append(text.data(), size / 2);
      for (std::size_t k = size / 2; k < size; ++k) b.push(text[k]);
      EXPECT_EQ(b.take(), text) << size << " with room for " << expected;
    }
  }
}

TEST(TextBuffer, IsReusedAfterTake) {
  TextBuffer b;
  const std::string big = pattern(2 * kPiece + 3), small = pattern(10, 5);
  b.append(big.data(), big.size());
  EXPECT_EQ(b.take(), big);
  b.append(small.data(), small.size());
  EXPECT_EQ(b.take(), small);
  b.append(big.data(), big.size());  // dropped with its pieces unread
}

// Room set aside and not filled goes with a small text: a tool may hold
// many trees at once.
TEST(TextBuffer, ASmallTextHoldsAboutItsSize) {
  TextBuffer b;
  const std::string text = pattern(100000);
  for (char c : text) b.push(c);
  const std::string out = b.take();
  EXPECT_EQ(out, text);
  EXPECT_LE(out.capacity(), text.size() + text.size() / 2);
}

}  // namespace
}  // namespace treeagree::readers
