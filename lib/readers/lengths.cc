#include "readers/lengths.h"

#include <string>

#include "readers/decimal.h"

namespace treeagree::readers {

MissingLengths refuseUnreadableLengths(const SourceText& source, const Tree& tree,
                                       Diagnostics& diagnostics) {
  MissingLengths missing;
  missing.branches = tree.nodes.empty() ? 0 : tree.nodes.size() - 1;
  std::size_t negative = 0;
  const BranchLength* firstNegative = nullptr;
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    const TreeNode& node = tree.nodes[k];
    if (!node.length) {
      if (k != 0 && missing.count++ == 0) missing.first = &node;
      continue;
    }
    const BranchLength& length = *node.length;
    if (length.value.isZero()) continue;
    if (length.value.negative) {
      // Nodes come in the order their text begins, their lengths in the
      // order their text ends: the first in the file is the one nearest
      // its start.
      if (negative++ == 0 || length.offset < firstNegative->offset) firstNegative = &length;
    } else if (length.value.leadingPower() >= 38) {
      diagnostics.error(source, length.offset,
                        "the branch length " + quoted(length.text) +
                            " is too large for treeagree's single precision (it must stay "
                            "below 1E38)");
    }
  }
  if (negative > 0) {
    diagnostics.error(source, firstNegative->offset,
                      "the branch length " + quoted(firstNegative->text) + " is negative" +
                          (negative > 1 ? " (the first of " + std::to_string(negative) + ")" : "") +
                          "; treeagree reads lengths without a sign, and --negative-lengths zero "
                          "sets negative lengths to 0");
  }
  if (missing.branches > 0 && missing.count == missing.branches) {
    diagnostics.error(source, tree.nodes[0].offset,
                      "the tree has no branch lengths, so every path would have the length 0 and "
                      "the statistics would be undefined; --unit-lengths gives every branch the "
                      "length 1 (a path's length is then its number of branches)");
  }
  return missing;
}

void warnMissingLengths(const SourceText& source, const MissingLengths& missing,
                        Diagnostics& diagnostics) {
  if (missing.count == 0 || missing.count == missing.branches) return;
  diagnostics.warning(
      source, missing.first->offset,
      plural(missing.count, "branch has no length and counts",
             "branches have no length and count") +
          " as 0; the first is here (--unit-lengths gives every branch the length 1 instead)");
}

void applyLengthOptions(const SourceText& source, Tree& tree, const LengthOptions& options,
                        Diagnostics& diagnostics) {
  const bool zero = options.negative == NegativeLengths::kZero && !options.unitLengths;
  std::size_t negative = 0;
  std::size_t firstNegative = 0;  // the offset of the first in the text
  for (std::size_t k = 1; k < tree.nodes.size(); ++k) {
    TreeNode& node = tree.nodes[k];
    if (node.length && node.length->value.negative && !node.length->value.isZero()) {
      if (negative++ == 0 || node.length->offset < firstNegative) {
        firstNegative = node.length->offset;
      }
      if (zero) {
        node.length->value = Decimal{};
        node.length->text = "0";
      }
    }
    if (options.unitLengths) {
      const std::size_t offset = node.length ? node.length->offset : node.offset;
      node.length = BranchLength{"1", Decimal{false, "1", 0}, offset};
    }
  }
  if (options.unitLengths && !tree.nodes.empty()) tree.nodes[0].length.reset();
  if (zero && negative > 0) {
    diagnostics.warning(
        source, firstNegative,
        plural(negative, "negative branch length is", "negative branch lengths are") +
            " set to 0 (--negative-lengths zero); the first is here");
  }
}

}  // namespace treeagree::readers
