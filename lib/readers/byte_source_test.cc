#include "readers/byte_source.h"

#include <gtest/gtest.h>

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
      {"A" + std::string(1, '\0') + std::string(2 * kMiB, 'x'), false},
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
