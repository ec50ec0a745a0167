/*
 * Keeps a tree as parallel arrays indexed by node, parents before children, with labels and
 * lengths in side tables whose texts share one string. Each node's end_ is the index just past its
 * subtree, and the walks over children rest on it. kNone marks an absent entry.
 */
#include "readers/tree.h"

#include <stdexcept>

namespace treeagree::readers {

std::size_t Tree::childCount(std::size_t k) const {
  std::size_t count = 0;
  // The first child follows its parent and each end_ leads to the next sibling. With end_ = {5, 2,
  // 5, 4, 5}, node 0 visits 1, then 2, then stops at 5: two children.
  for (std::size_t c = k + 1; c < end_[k]; c = end_[c]) ++count;
  return count;
}

std::string_view Tree::label(std::size_t k) const {
  return label_[k] == kNone ? std::string_view() : view(labels_[label_[k]]);
}

std::optional<BranchLength> Tree::length(std::size_t k) const {
  if (length_[k] == kNone) return std::nullopt;
  const Length& l = lengths_[length_[k]];
  // Never empty here: the length exists, and its value is either stored or readable from its text.
  std::optional<Decimal> value = lengthValue(k);
  return BranchLength{std::string(view(l.text)), std::move(*value), l.offset};
}

std::optional<Decimal> Tree::lengthValue(std::size_t k) const {
  if (length_[k] == kNone) return std::nullopt;
  const Length& l = lengths_[length_[k]];
  if (l.value != kNone) return values_[l.value];
  // Only texts that read as a decimal are stored without their value.
  return parseDecimal(view(l.text));
}

std::vector<std::uint32_t> Tree::parents() const {
  // The root is nobody's child, so it keeps kNone.
  std::vector<std::uint32_t> parent(size(), kNone);
  for (std::size_t k = 0; k < size(); ++k) {
    for (std::size_t c = k + 1; c < end_[k]; c = end_[c]) parent[c] = static_cast<std::uint32_t>(k);
  }
  return parent;
}

std::vector<std::uint32_t> Tree::depths() const {
  std::vector<std::uint32_t> depth(size(), 0);
  // A parent comes before its children.
  for (std::size_t k = 0; k < size(); ++k) {
    for (std::size_t c = k + 1; c < end_[k]; c = end_[c]) depth[c] = depth[k] + 1;
  }
  return depth;
}

void Tree::reserve(std::size_t nodes, std::size_t textBytes) {
  end_.reserve(nodes);
  offset_.reserve(nodes);
  label_.reserve(nodes);
  length_.reserve(nodes);
  labels_.reserve(nodes);
  lengths_.reserve(nodes);
  texts_.reserve(textBytes);
}

std::size_t Tree::add(std::size_t offset) {
  // Indexes and offsets are held in 32 bits, and kNone itself must stay free as the marker.
  if (end_.size() >= kNone - 1 || offset >= kNone) {
    throw std::length_error("a tree of more than 2^32 nodes or bytes");
  }
  const std::size_t k = end_.size();
  // The end is unknown until the subtree is complete; childCount, parents and depths need it set.
  end_.push_back(kNone);
  offset_.push_back(static_cast<std::uint32_t>(offset));
  label_.push_back(kNone);
  length_.push_back(kNone);
  return k;
}

Tree::Span Tree::store(std::string_view text) {
  // Checked before appending, so that a refused text leaves the tables unchanged.
  if (texts_.size() + text.size() >= kNone || labels_.size() >= kNone - 1 ||
      lengths_.size() >= kNone - 1 || values_.size() >= kNone - 1) {
    throw std::length_error("the texts of a tree beyond 4 GiB");
  }
  const Span s{static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(text.size())};
  texts_ += text;
  return s;
}

void Tree::setLabel(std::size_t k, std::string_view label) {
  if (label.empty()) {
    label_[k] = kNone;
    return;
  }
  labels_.push_back(store(label));
  label_[k] = static_cast<std::uint32_t>(labels_.size() - 1);
}

void Tree::setLength(std::size_t k, std::string_view text, std::size_t offset) {
  // With kNone as its value, lengthValue parses the text at each call.
  lengths_.push_back({store(text), static_cast<std::uint32_t>(offset), kNone});
  length_[k] = static_cast<std::uint32_t>(lengths_.size() - 1);
}

void Tree::setLength(std::size_t k, const Decimal& value, std::string_view text,
                     std::size_t offset) {
  setLength(k, text, offset);
  // Most set lengths ("1", "0", a shift of a plain decimal) are the value
  // their text reads as; only the others keep a value of their own.
  std::optional<Decimal> read = parseDecimal(text);
  // Compared field by field: equal numbers with different digits and exponents count as different,
  // so the given form is kept.
  if (read && read->negative == value.negative && read->digits == value.digits &&
      read->exponent == value.exponent) {
    return;
  }
  values_.push_back(value);
  // The last entry is the one the call above has just added.
  lengths_.back().value = static_cast<std::uint32_t>(values_.size() - 1);
}

}  // namespace treeagree::readers
