/*
 * Sets and checks the branch lengths of a parsed tree. applyLengthOptions rewrites lengths in the
 * tree first, refuseUnreadableLengths then reports those that remain unusable and counts the
 * branches without one, and warnMissingLengths turns that count into a warning. Problems go to the
 * caller's Diagnostics rather than being thrown. Node 0 is the root, which is not counted as a
 * branch.
 */
#include "readers/lengths.h"

#include <optional>
#include <string>
#include <utility>

#include "readers/decimal.h"

namespace treeagree::readers {

MissingLengths refuseUnreadableLengths(const SourceText& source, const Tree& tree,
                                       Diagnostics& diagnostics) {
  MissingLengths missing;
  // The root has no branch, hence one less than the nodes; the test for an empty tree keeps 0 - 1
  // from wrapping round.
  missing.branches = tree.empty() ? 0 : tree.size() - 1;
  std::size_t negative = 0;
  // In "((A:-1):-2,B);" the loop meets the inner node with -2 first, then A with -1, whose offset
  // is smaller, so -1 is the one reported.
  std::optional<BranchLength> firstNegative;
  for (std::size_t k = 0; k < tree.size(); ++k) {
    if (!tree.hasLength(k)) {
      if (k != 0 && missing.count++ == 0) missing.firstOffset = tree.offset(k);
      continue;
    }
    std::optional<BranchLength> length = tree.length(k);
    // A zero written with a minus sign passes here, so -0 is not refused as negative.
    if (length->value.isZero()) continue;
    if (length->value.negative) {
      // Nodes come in the order their text begins, their lengths in the
      // order their text ends: the first in the file is the one nearest
      // its start.
      if (negative++ == 0 || length->offset < firstNegative->offset) firstNegative = std::move(length);
    } else if (length->value.leadingPower() >= 38) {
      // The power is that of the leading digit: 1E38 has 38 and is refused, 9.9E37 has 37 and
      // passes.
      diagnostics.error(source, length->offset,
                        "the branch length " + quoted(length->text) +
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
  // A tree of a single node has no branches, so its counts are equal too; the first test keeps it
  // from being refused.
  if (missing.branches > 0 && missing.count == missing.branches) {
    diagnostics.error(source, tree.offset(0),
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
      source, missing.firstOffset,
      plural(missing.count, "branch has no length and counts",
             "branches have no length and count") +
          " as 0; the first is here (--unit-lengths gives every branch the length 1 instead)");
}

void applyLengthOptions(const SourceText& source, Tree& tree, const LengthOptions& options,
                        Diagnostics& diagnostics) {
  // With unitLengths each branch is overwritten below, so a warning about lengths set to 0 would
  // be untrue.
  const bool zero = options.negative == NegativeLengths::kZero && !options.unitLengths;
  std::size_t negative = 0;
  std::size_t firstNegative = 0;  // the offset of the first in the text
  for (std::size_t k = 1; k < tree.size(); ++k) {
    const std::optional<BranchLength> length = tree.length(k);
    if (length && length->value.negative && !length->value.isZero()) {
      // 0 is a valid offset, so the count, not firstNegative, tells whether one was found before.
      if (negative++ == 0 || length->offset < firstNegative) firstNegative = length->offset;
      if (zero) tree.setLength(k, Decimal{}, "0", length->offset);
    }
    if (options.unitLengths) {
      // A branch without a length takes its node's offset, so the new length still has a place in
      // the text.
      tree.setLength(k, Decimal{false, "1", 0}, "1", length ? length->offset : tree.offset(k));
    }
  }
  if (options.unitLengths && !tree.empty()) tree.clearLength(0);
  if (zero && negative > 0) {
    diagnostics.warning(
        source, firstNegative,
        plural(negative, "negative branch length is", "negative branch lengths are") +
            " set to 0 (--negative-lengths zero); the first is here");
  }
}

}  // namespace treeagree::readers
