/*
 * Reads a power of ten as its exponent and applies such an exponent to matrix distances or to the
 * branch lengths a tree has.
 */
#include "readers/scale.h"

#include "readers/decimal.h"

namespace treeagree::readers {

std::optional<int64_t> parsePowerOfTen(std::string_view text) {
  std::optional<Decimal> value = parseDecimal(text);
  if (!value || value->negative || value->isZero()) return std::nullopt;
  const Decimal n = value->normalized();
  // Normalizing moves trailing zeros into the exponent: "100" becomes digits "1", exponent 2,
  // while "20" leaves "2" and is refused.
  if (n.digits != "1") return std::nullopt;
  return n.exponent;
}

void scaleMatrix(Matrix& matrix, int64_t power) {
  matrix.shift(power);
}

void scaleTree(Tree& tree, int64_t power) {
  for (std::size_t k = 0; k < tree.size(); ++k) {
    std::optional<BranchLength> length = tree.length(k);
    if (!length) continue;
    const Decimal value = shifted(length->value, power);
    tree.setLength(k, value, decimalText(value), length->offset);
  }
}

}  // namespace treeagree::readers
