// A tree as the readers hold it: a compact table of nodes in the order
// their text begins (preorder), so nodes[0] is the root and internal nodes
// come in the order of their "(".
//
// A tree of a million nodes is read from as little as a megabyte of text
// ("(((...", ",,,,..."), so what a node costs is what a byte of hostile text
// costs. Each node takes four 32-bit numbers: where its subtree ends, where
// its text begins, and the indices of its label and its branch length in
// tables that only nodes with a label or a length have a row of. Label and
// length texts live in one shared buffer of the tree's own; nothing is
// allocated per node.
#ifndef TREEAGREE_LIB_READERS_TREE_H_
#define TREEAGREE_LIB_READERS_TREE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "readers/decimal.h"

namespace treeagree::readers {

struct BranchLength {
  std::string text;  // as written, or as set
  Decimal value;
  std::size_t offset;  // where the length (or what it stands for) is in the text
};

class Tree {
 public:
  static constexpr std::uint32_t kNone = UINT32_MAX;

  std::size_t size() const { return end_.size(); }
  bool empty() const { return end_.empty(); }

  // Preorder: a node's subtree is the nodes from it up to subtreeEnd, its
  // children the first node after it and then, one after another, the
  // node where the subtree of the one before ends:
  //   for (c = k + 1; c < tree.subtreeEnd(k); c = tree.subtreeEnd(c))
  std::size_t subtreeEnd(std::size_t k) const { return end_[k]; }
  bool isLeaf(std::size_t k) const { return end_[k] == k + 1; }
  std::size_t childCount(std::size_t k) const;
  // The leaf's label, or the internal node's "(".
  std::size_t offset(std::size_t k) const { return offset_[k]; }
  // The label with its quotes removed (in an unquoted label an underscore
  // stands for a blank); empty when it has none. Valid until the next
  // change to the tree.
  std::string_view label(std::size_t k) const;
  bool hasLength(std::size_t k) const { return length_[k] != kNone; }
  std::optional<BranchLength> length(std::size_t k) const;
  // Just the length's value (nothing when it has none).
  std::optional<Decimal> lengthValue(std::size_t k) const;

  // Each node's parent (kNone for the root) and depth (the number of
  // internal nodes above it), made when a tool needs them.
  std::vector<std::uint32_t> parents() const;
  std::vector<std::uint32_t> depths() const;

  // Building, in preorder: a node is added where its text begins and closed
  // once its subtree is complete (a leaf at once).
  // Room for `nodes` nodes, each with a label and a length, and for
  // `textBytes` of their texts.
  void reserve(std::size_t nodes, std::size_t textBytes);
  std::size_t add(std::size_t offset);
  void close(std::size_t k) { end_[k] = static_cast<std::uint32_t>(end_.size()); }
  // Until a node is closed, its end may hold the open node that encloses it
  // (kNone for none): a reader then needs no stack of its own.
  void setEnclosing(std::size_t k, std::size_t enclosing) {
    end_[k] = static_cast<std::uint32_t>(enclosing);
  }
  std::size_t enclosing(std::size_t k) const { return end_[k]; }
  // For a builder that settles the ends once every node is added.
  void setSubtreeEnd(std::size_t k, std::size_t end) { end_[k] = static_cast<std::uint32_t>(end); }
  void setLabel(std::size_t k, std::string_view label);
  // Gives node k the label of node `from` without a copy of its text.
  void shareLabel(std::size_t k, std::size_t from) { label_[k] = label_[from]; }
  // A length read as `text`, whose value is the decimal of that text.
  void setLength(std::size_t k, std::string_view text, std::size_t offset);
  // A length of a tool's making: the value as it stands (trailing zeros
  // and all), the text it is shown as.
  void setLength(std::size_t k, const Decimal& value, std::string_view text,
                 std::size_t offset);
  void clearLength(std::size_t k) { length_[k] = kNone; }

 private:
  struct Span {
    std::uint32_t at;
    std::uint32_t size;
  };
  struct Length {
    Span text;
    std::uint32_t offset;
    std::uint32_t value;  // into values_, or kNone: the decimal of the text
  };
  Span store(std::string_view text);
  std::string_view view(Span s) const { return std::string_view(texts_).substr(s.at, s.size); }

  std::vector<std::uint32_t> end_;
  std::vector<std::uint32_t> offset_;
  std::vector<std::uint32_t> label_;   // into labels_, or kNone
  std::vector<std::uint32_t> length_;  // into lengths_, or kNone
  std::vector<Span> labels_;
  std::vector<Length> lengths_;
  // The values set by a tool that the text does not give back exactly.
  std::vector<Decimal> values_;
  std::string texts_;
};

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_TREE_H_
