#include "readers/byte_source.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(ReadWholeFile, GivesTheSystemsReasonForAFileItCannotOpen) {
  std::string bytes;
  std::string error;
  EXPECT_FALSE(readWholeFile("/nonexistent/matrix.phy", 1024, bytes, error));
  EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
}  // namespace treeagree::readers
