/*
 * Checks that parsePowerOfTen gives the exponent of a power of ten and nothing for other text.
 */
#include "readers/scale.h"

#include <gtest/gtest.h>

#include <optional>

namespace treeagree::readers {
namespace {

TEST(ParsePowerOfTen, ReadsOnlyAPowerOfTen) {
  EXPECT_EQ(parsePowerOfTen("100"), 2);
  EXPECT_EQ(parsePowerOfTen("0.01"), -2);
  EXPECT_EQ(parsePowerOfTen("1"), 0);
  // Exponent notation passes too, since the parsed value is judged, not its spelling.
  EXPECT_EQ(parsePowerOfTen("1e3"), 3);
  EXPECT_EQ(parsePowerOfTen("20"), std::nullopt);
  EXPECT_EQ(parsePowerOfTen("-10"), std::nullopt);
  EXPECT_EQ(parsePowerOfTen("x"), std::nullopt);
}

}  // namespace
}  // namespace treeagree::readers
