#include "readers/byte_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace treeagree::readers {
namespace {

// Bytes without end: what a reader is given when a user names a device.
class EndlessJunk final : public ByteSource {
 public:
  std::size_t read(char* buffer, std::size_t size) override {
    for (std::size_t k = 0; k < size; ++k) buffer[k] = '0';
    return size;
  }
};

TEST(ReadAllBytes, StopsAtItsLimitOnEndlessInput) {
  EndlessJunk matrix;
  std::string bytes;
  std::string error;
  EXPECT_FALSE(readAllBytes(matrix, std::size_t{1} << 20, bytes, error));
  EXPECT_LE(bytes.size(), std::size_t{1} << 20);
  EXPECT_EQ(error, "the file is larger than 1 MiB, the most this input may hold");
}

// A NUL byte in the first mebibyte marks no text: such a source is refused
// once that mebibyte is read, however much more it holds; a smaller one,
// or one whose NUL comes later, is read whole, for the reader to tell.
TEST(ReadAllBytes, RefusesAtItsFirstMebibyteWhatIsNoText) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  const std::string refused =
      "the file holds NUL bytes in its first MiB, as no text does: binary data, or UTF-16 text "
      "without its byte-order mark (save it as UTF-8, or convert it: iconv -f UTF-16LE -t UTF-8)";
  const struct {
    std::string bytes;
    bool read;
  } cases[] = {
      {std::string(kMiB, '\0'), true},                         // all of it a mebibyte
      {std::string(kMiB + 1, '\0'), false},
      {std::string(3 * kMiB, '0') + std::string(1, '\0'), true},  // the NUL after the first MiB
      {std::string("A") + std::string(1, '\0') + std::string(2 * kMiB, 'x'), false},
  };
  for (const auto& c : cases) {
    std::unique_ptr<ByteSource> source = memoryByteSource(c.bytes);
    std::string bytes;
    std::string error;
    EXPECT_EQ(readAllBytes(*source, 64 * kMiB, bytes, error), c.read) << c.bytes.size();
    EXPECT_EQ(error, c.read ? "" : refused);
    if (c.read) {
      EXPECT_EQ(bytes, c.bytes);
    } else {
      EXPECT_LE(bytes.size(), kMiB + (std::size_t{1} << 16));  // the piece that passes it
    }
  }
}

// Bytes that say a size of their own, or none (a pipe), true or not.
class Hinted final : public ByteSource {
 public:
  Hinted(std::string bytes, long hint) : bytes_(std::move(bytes)), hint_(hint) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, bytes_.size() - pos_);
    std::copy_n(bytes_.data() + pos_, n, buffer);
    pos_ += n;
    return n;
  }
  std::size_t remainingHint() const override {
    if (hint_ < 0) return 0;
    return static_cast<std::size_t>(hint_) > pos_ ? static_cast<std::size_t>(hint_) - pos_ : 0;
  }

 private:
  std::string bytes_;
  long hint_;  // the whole size it claims; negative: none
  std::size_t pos_ = 0;
};

// The text comes whole and exact whether its size is known beforehand, not
// known (read in pieces, as from a pipe) or told wrong either way.
TEST(ReadAllBytes, ReadsTheSameWhateverTheSourceSaysOfItsSize) {
  constexpr long kMiB = 1 << 20;
  std::string text(3 * kMiB + 12345, '\0');
  for (std::size_t k = 0; k < text.size(); ++k) text[k] = static_cast<char>('A' + k * 31 % 57);
  const long size = static_cast<long>(text.size());
  for (long hint : {-1L, size, size / 3, 2 * size, 10L}) {
    Hinted source(text, hint);
    std::string bytes;
    std::string error;
    EXPECT_TRUE(readAllBytes(source, 64 * kMiB, bytes, error)) << hint;
    EXPECT_EQ(error, "");
    EXPECT_TRUE(bytes == text) << hint;
    Hinted tooLarge(text, hint);
    EXPECT_FALSE(readAllBytes(tooLarge, 3 * kMiB, bytes, error));
    EXPECT_EQ(error, "the file is larger than 3 MiB, the most this input may hold");
  }
}

TEST(ReadWholeFile, GivesTheSystemsReasonForAFileItCannotOpen) {
  std::string bytes;
  std::string error;
  EXPECT_FALSE(readWholeFile("/nonexistent/matrix.phy", 1024, bytes, error));
  EXPECT_EQ(error, "No such file or directory");
}

// What is still to come, for the room a reader sets aside: known for a
// regular file and bytes in memory (UTF-16 passed on as UTF-8 excepted),
// unknown (0) for a device or pipe.
TEST(ByteSource, KnowsWhatARegularFileStillHolds) {
  const std::string path = ::testing::TempDir() + "byte_source_hint.txt";
  const std::string utf16 = ::testing::TempDir() + "byte_source_hint16.txt";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("0123456789", f);
    std::fclose(f);
    f = std::fopen(utf16.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite("\xFF\xFE(\0;\0", 1, 6, f);
    std::fclose(f);
  }
  std::string error;
  char four[4];
  for (const auto& [name, expected] :
       {std::pair<std::string, std::size_t>{path, 6}, {utf16, 0}, {"/dev/zero", 0}}) {
    SCOPED_TRACE(name);
    std::unique_ptr<ByteSource> file = openByteSource(name, error);
    ASSERT_NE(file, nullptr) << error;
    ASSERT_GT(file->read(four, 4), 0u);
    EXPECT_EQ(file->remainingHint(), expected);
  }
  std::unique_ptr<ByteSource> memory = memoryByteSource("0123456789");
  ASSERT_EQ(memory->read(four, 4), 4u);
  EXPECT_EQ(memory->remainingHint(), 6u);
  std::remove(path.c_str());
  std::remove(utf16.c_str());
}

}  // namespace
}  // namespace treeagree::readers
