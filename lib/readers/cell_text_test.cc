#include "readers/cell_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "readers/decimal.h"

namespace treeagree::readers {
namespace {

// Every text comes back byte for byte, whether its code holds it or the
// store does, and a quick value is the one its decimal gives.
TEST(CellTexts, GiveBackEveryTextAndItsNearestDouble) {
  const std::vector<std::string> texts = {
      "0", "-0", "0.0", "0.000", "0.5370", "12", "100", "-0.25", "0.0012", "10.50",
      "36028797018963967",       // 2^55 - 1: the most digits a code holds
      "36028797018963968",       // 2^55: into the store
      "9007199254740993",        // above 2^53: held, but no quick value
      "0.1234567890123456",      // 16 fraction digits
      "1.2e-3", "1E5", "+0.5", ".5", "5.", "007", "00.5", "-", "0.00000000000000000000000000000001",
      "0.000000000000000000000000000000012", std::string(300, '7')};
  CellTexts store;
  std::vector<uint64_t> codes;
  for (const std::string& t : texts) codes.push_back(store.code(t));
  for (std::size_t k = 0; k < texts.size(); ++k) {
    EXPECT_EQ(store.text(codes[k]), texts[k]);
    // The top two bits are the holder's.
    EXPECT_EQ(store.text(codes[k] | (uint64_t{3} << 62)), texts[k]);
    const std::optional<Decimal> value = parseDecimal(texts[k]);
    for (int64_t power : {0, -3, 2, 25}) {
      const std::optional<double> quick = CellTexts::quickNearestDouble(codes[k], power);
      if (!quick) continue;
      ASSERT_TRUE(value) << texts[k];
      const double exact = nearestDouble(shifted(*value, power));
      EXPECT_EQ(*quick, exact) << texts[k] << " 1e" << power;
      EXPECT_EQ(std::signbit(*quick), std::signbit(exact)) << texts[k];
    }
  }
  EXPECT_TRUE(CellTexts::quickNearestDouble(store.code("0.5370"), 0));
  EXPECT_FALSE(CellTexts::quickNearestDouble(store.code("9007199254740993"), 0));
  EXPECT_FALSE(CellTexts::quickNearestDouble(store.code("1.2e-3"), 0));
  // Only the texts no code holds take room in the store.
  CellTexts plain;
  for (const char* t : {"0.5370", "12", "-0.25", "0"}) plain.code(t);
  EXPECT_EQ(plain.storeSize(), 0u);
}

}  // namespace
}  // namespace treeagree::readers
