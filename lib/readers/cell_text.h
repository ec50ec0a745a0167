// A matrix cell's number as written, in a 62-bit code: the digits of most
// numbers in a matrix file ("0.5370", "12", "-0.25") make one integer and a
// count of fraction digits, which the code holds itself; any other text (an
// exponent, a '+', leading zeros, more than 16 digits) goes to a store of
// texts the code points into. The text comes back byte for byte, so every
// value, and every message that quotes a cell, is that of its digits.
#ifndef TREEAGREE_LIB_READERS_CELL_TEXT_H_
#define TREEAGREE_LIB_READERS_CELL_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace treeagree::readers {

class CellTexts {
 public:
  // The two top bits of a 64-bit word are free for whoever holds the code.
  static constexpr uint64_t kCodeBits = (uint64_t{1} << 62) - 1;

  // The code of `text` (a number as parseDecimal reads it).
  uint64_t code(std::string_view text);
  // The text the code was made of.
  std::string text(uint64_t code) const;
  // The double nearest the code's value times 10^power, when that is quick
  // to make exactly (a short plain number, a small shift); nothing tells the
  // caller to make it from the text's decimal instead.
  static std::optional<double> quickNearestDouble(uint64_t code, int64_t power);
  // Bytes held for texts that no code holds itself.
  std::size_t storeSize() const { return store_.size(); }

 private:
  std::string store_;  // each text as its length (7 bits a byte) then its bytes
};

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_CELL_TEXT_H_
