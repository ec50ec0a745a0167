#include "inputs.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "driver/run.h"
#include "platform/memory_platform.h"
#include "readers/decimal.h"
#include "readers/leaf_match.h"
#include "readers/lengths.h"
#include "readers/matrix_checks.h"
#include "records/record_reader.h"
#include "statistics.h"

namespace treeagree::stats {

std::optional<MatrixData> matrixData(const readers::SourceText& source, const readers::Matrix& matrix,
                                     readers::Diagnostics& d, bool allowMissing) {
  MatrixData out;
  for (const readers::Language& language : matrix.languages) out.names.push_back(language.name);
  readers::refuseRepeatedLanguages(source, matrix, d);
  const std::size_t n = matrix.languages.size();
  if (!allowMissing) {
    if (!readers::refuseMissingPairs(source, matrix, d)) return std::nullopt;
  } else {
    std::vector<uint8_t> missing(pairCount(n), 1);
    std::size_t count = missing.size();
    for (std::size_t i = 0; i < matrix.rows.size(); ++i) {
      for (const readers::MatrixCell& cell : matrix.rows[i]) {
        if (cell.column == i || cell.column >= n) continue;
        uint8_t& m = missing[pairIndex(static_cast<uint32_t>(i), static_cast<uint32_t>(cell.column))];
        count -= m;
        m = 0;
      }
    }
    if (count > 0) {
      d.fileWarning(source.name(), std::to_string(count) + " of the " +
                                       std::to_string(missing.size()) +
                                       " pairs have no distance; --missing pairwise leaves them "
                                       "out of every statistic");
      out.missing = std::move(missing);
    }
  }
  out.distances.resize(pairCount(n));
  readers::forEachPairDistance(
      source, matrix, d,
      [&out](std::size_t i, std::size_t j, const readers::MatrixEntry&, float value) {
        out.distances[pairIndex(static_cast<uint32_t>(i), static_cast<uint32_t>(j))] = value;
        return true;
      });
  if (d.hasErrors()) return std::nullopt;
  return out;
}

// ------------------------------------------------------------------ trees

namespace {

// The lengths that reach treeagree: a zero one adds nothing, a negative or
// a huge one is refused (refuseUnreadableLengths), or set to zero first.
bool readableLength(const readers::Decimal& value) {
  return !value.isZero() && !value.negative && value.leadingPower() < 38;
}

// A readable length as treeagree reads the text treeagree-prep writes for it.
float lengthValue(const readers::Decimal& value) {
  return branchLengthValue(readers::branchLengthText(value)).value_or(0.0f);
}

}  // namespace

std::optional<TreeBranches> scaledBranches(const TreeBranches& tree, int64_t power) {
  TreeBranches out = tree;
  for (auto [decimals, lengths] : {std::pair{&out.nodeDecimal, &out.nodeLength},
                                   std::pair{&out.leafDecimal, &out.leafLength}}) {
    for (std::size_t k = 0; k < decimals->size(); ++k) {
      readers::Decimal& d = (*decimals)[k];
      if (d.isZero()) continue;
      d = readers::shifted(d, power);
      // refuseUnreadableLengths stops a run at such a scale.
      if (!readableLength(d)) return std::nullopt;
      (*lengths)[k] = lengthValue(d);
    }
  }
  return out;
}

std::optional<TreeBranches> treeBranches(const readers::SourceText& matrixSource,
                                         const readers::SourceText& source,
                                         const readers::Tree& tree, const readers::Matrix& matrix,
                                         readers::Diagnostics& d) {
  const std::size_t n = matrix.languages.size();
  TreeBranches out;
  out.leafParent.assign(n, -1);
  out.leafLength.assign(n, 0.0f);
  out.leafDecimal.assign(n, readers::Decimal{});
  std::vector<int32_t> number(tree.nodes.size(), -1);  // of the internal nodes
  std::vector<int32_t> parent(tree.nodes.size(), -1);
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    for (std::size_t child : tree.nodes[k].children) parent[child] = static_cast<int32_t>(k);
    if (!tree.nodes[k].isLeaf()) {
      number[k] = static_cast<int32_t>(out.nodeParent.size());
      out.nodeParent.push_back(parent[k] < 0 ? -1 : number[parent[k]]);
      out.nodeLength.push_back(0.0f);
      out.nodeDecimal.emplace_back();
    }
  }

  // Lengths, as treeagree reads the text treeagree-prep writes for them,
  // where treeagree can read them.
  const readers::MissingLengths missing = readers::refuseUnreadableLengths(source, tree, d);
  std::vector<float> length(tree.nodes.size(), 0.0f);
  std::vector<readers::Decimal> exact(tree.nodes.size());
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    const readers::TreeNode& node = tree.nodes[k];
    if (!node.length || !readableLength(node.length->value)) continue;
    exact[k] = node.length->value;
    length[k] = lengthValue(exact[k]);
  }
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    if (tree.nodes[k].isLeaf()) continue;
    out.nodeLength[number[k]] = length[k];
    out.nodeDecimal[number[k]] = exact[k];
  }

  // Each leaf to its language, each language one leaf.
  const std::vector<std::optional<std::size_t>> languageOf =
      readers::refuseUnmatchedLeaves(matrixSource, matrix, source, tree, d);
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    if (!languageOf[k]) continue;
    out.leafParent[*languageOf[k]] = parent[k] < 0 ? -1 : number[parent[k]];
    out.leafLength[*languageOf[k]] = length[k];
    out.leafDecimal[*languageOf[k]] = exact[k];
  }
  if (!d.hasErrors()) readers::warnMissingLengths(source, missing, d);
  if (d.hasErrors()) return std::nullopt;
  return out;
}

// ----------------------------------------------------------------- stream

std::optional<StreamData> readStream(const std::string& bytes, std::string& report) {
  MemoryPlatform platform(bytes);
  auto state = std::make_unique<RunState>();
  StreamData out;
  const std::optional<int> ended = runOnPlatform(platform, [&] {
    RecordReader reader;
    readRunInput(reader, *state);
  });
  if (ended) {
    report = platform.error();
    return std::nullopt;
  }
  const int32_t n = state->languages.NLANG;
  for (int32_t L = 1; L <= n; ++L) {
    std::string name(state->languages.slot[L], kNameLength);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    out.matrix.names.push_back(std::move(name));
  }
  const int32_t pairs = state->pairs.NPAIR;
  out.matrix.distances.assign(state->pairs.matrixDist + 1, state->pairs.matrixDist + 1 + pairs);
  out.treeDistances.assign(state->pairs.treeDist + 1, state->pairs.treeDist + 1 + pairs);
  return out;
}

}  // namespace treeagree::stats
