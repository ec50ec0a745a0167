#include "exact_values.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/engine.h"

namespace treeagree::stats {
namespace {

using engine::pairCount;
using engine::pairIndex;
using readers::nearestDouble;

// Fixed point below 10^37, so that a sum of two stays far inside 128 bits.
using Fixed = __int128;
constexpr int kFixedDigits = 37;

Fixed powerOfTen(int64_t p) {
  Fixed v = 1;
  for (int64_t k = 0; k < p; ++k) v *= 10;
  return v;
}

// The decimal times 10^scale as an integer, or nothing when that is not a
// whole number below 10^37.
std::optional<Fixed> fixedValue(const readers::Decimal& value, int64_t scale) {
  if (value.isZero()) return Fixed{0};
  if (value.negative) return std::nullopt;
  const readers::Decimal d = value.normalized();
  const int64_t shift = d.exponent + scale;
  if (shift < 0 || static_cast<int64_t>(d.digits.size()) + shift > kFixedDigits) {
    return std::nullopt;
  }
  Fixed v = 0;
  for (char c : d.digits) v = v * 10 + (c - '0');
  return v * powerOfTen(shift);
}

// Each pair's distance from the depths of its two leaves and of the node
// where their paths meet: the node is found for every pair at once, going
// up from the deepest internal nodes and joining the languages below each
// child there. `Depth` is Fixed or double.
template <typename Depth, typename ToDouble>
std::vector<double> pathLengths(const TreeBranches& tree, const std::vector<Depth>& nodeLength,
                                const std::vector<Depth>& leafLength, ToDouble toDouble) {
  const auto n = static_cast<uint32_t>(tree.leafParent.size());
  const std::size_t nodes = tree.nodeParent.size();
  // Depths from the root, whose own branch every path leaves out. A node's
  // parent has a lower number, so one pass in order gives them.
  std::vector<Depth> depth(nodes, Depth{0});
  for (std::size_t a = 1; a < nodes; ++a) {
    if (tree.nodeParent[a] >= 0) depth[a] = depth[tree.nodeParent[a]] + nodeLength[a];
  }
  std::vector<Depth> leafDepth(n);
  for (uint32_t L = 0; L < n; ++L) {
    leafDepth[L] = (tree.leafParent[L] >= 0 ? depth[tree.leafParent[L]] : Depth{0}) + leafLength[L];
  }
  std::vector<double> out(pairCount(n), 0.0);
  const auto join = [&](std::vector<uint32_t>& below, std::vector<uint32_t>& group,
                        Depth meet) {
    for (uint32_t a : below) {
      for (uint32_t b : group) {
        out[pairIndex(a, b)] = toDouble((leafDepth[a] - meet) + (leafDepth[b] - meet));
      }
    }
    below.insert(below.end(), group.begin(), group.end());
  };
  // The languages below each node, joined child by child.
  std::vector<std::vector<uint32_t>> below(nodes);
  std::vector<uint32_t> top;  // languages without a leaf hang above the root
  std::vector<std::vector<uint32_t>> leavesOf(nodes);
  for (uint32_t L = 0; L < n; ++L) {
    if (tree.leafParent[L] >= 0) leavesOf[tree.leafParent[L]].push_back(L);
  }
  for (std::size_t a = nodes; a-- > 0;) {
    for (uint32_t L : leavesOf[a]) {
      std::vector<uint32_t> one{L};
      join(below[a], one, depth[a]);
    }
    if (a == 0 || tree.nodeParent[a] < 0) {
      join(top, below[a], Depth{0});
    } else {
      join(below[tree.nodeParent[a]], below[a], depth[tree.nodeParent[a]]);
    }
    below[a] = {};
  }
  for (uint32_t L = 0; L < n; ++L) {
    if (tree.leafParent[L] < 0) {
      std::vector<uint32_t> one{L};
      join(top, one, Depth{0});
    }
  }
  return out;
}

}  // namespace

std::vector<double> exactMatrixValues(const readers::Matrix& matrix) {
  const std::size_t n = matrix.languages.size();
  std::vector<double> out(pairCount(n), 0.0);
  matrix.forEachPair([&out, n](std::size_t i, std::size_t j, const readers::Matrix::Pair& pair) {
    if (i < n) out[pairIndex(static_cast<uint32_t>(i), static_cast<uint32_t>(j))] = pair.nearestDouble();
  });
  return out;
}

std::vector<double> exactTreeValues(const TreeBranches& tree) {
  // The finest place any length has sets the scale.
  int64_t scale = 0;
  for (const auto* list : {&tree.nodeDecimal, &tree.leafDecimal}) {
    for (const readers::Decimal& d : *list) {
      if (!d.isZero()) scale = std::max(scale, -d.normalized().exponent);
    }
  }
  bool fits = scale <= kFixedDigits;
  std::vector<Fixed> node, leaf;
  Fixed total = 0;
  for (auto [from, to] : {std::pair{&tree.nodeDecimal, &node}, std::pair{&tree.leafDecimal, &leaf}}) {
    for (const readers::Decimal& d : *from) {
      const std::optional<Fixed> v = fits ? fixedValue(d, scale) : std::nullopt;
      fits = fits && v && (total += *v) < powerOfTen(kFixedDigits);
      to->push_back(fits ? *v : 0);
    }
  }
  if (fits) {
    // 10^scale is exact in double up to 10^22; beyond, its roundings are
    // the same for every path.
    double divisor = 1;
    for (int64_t k = 0; k < scale; ++k) divisor *= 10;
    return pathLengths(tree, node, leaf,
                       [divisor](Fixed v) { return static_cast<double>(v) / divisor; });
  }
  std::vector<double> nodeDouble, leafDouble;
  for (const readers::Decimal& d : tree.nodeDecimal) nodeDouble.push_back(nearestDouble(d));
  for (const readers::Decimal& d : tree.leafDecimal) leafDouble.push_back(nearestDouble(d));
  return pathLengths(tree, nodeDouble, leafDouble, [](double v) { return v; });
}

}  // namespace treeagree::stats
