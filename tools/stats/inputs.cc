/*
 * Turns parsed input into the flat arrays the statistics work on: pair values in pair order, and
 * tree branches as parent numbers with lengths. matrixData and treeBranches send their complaints
 * to the caller's Diagnostics and return nothing once it holds an error. scaledBranches derives
 * new branches from those treeBranches made, without going back to the tree. readStream takes
 * another way in and runs treeagree's own reading phases over the bytes, then copies the results
 * out of the run's state.
 */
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
  // A repeated language does not end the function at once; the checks after it still run, so one
  // run can report several faults, and hasErrors() decides at the end.
  MatrixData out;
  for (const readers::Language& language : matrix.languages) out.names.push_back(language.name);
  readers::refuseRepeatedLanguages(source, matrix, d);
  const std::size_t n = matrix.languages.size();
  if (!allowMissing) {
    if (!readers::refuseMissingPairs(source, matrix, d)) return std::nullopt;
  } else {
    // Pairs start as missing and are cleared when a value turns up. Subtracting m rather than 1
    // keeps the count right if a pair comes up twice, as the second visit subtracts 0. With three
    // languages and one pair not visited, count goes from 3 to 1.
    std::vector<uint8_t> missing(pairCount(n), 1);
    std::size_t count = missing.size();
    matrix.forEachPair([&](std::size_t i, std::size_t j, const readers::Matrix::Pair&) {
      // Rows past the languages have no place in the pair arrays and would index beyond their end.
      if (i >= n) return;
      uint8_t& m = missing[pairIndex(static_cast<uint32_t>(i), static_cast<uint32_t>(j))];
      count -= m;
      m = 0;
    });
    if (count > 0) {
      d.fileWarning(source.name(), std::to_string(count) + " of the " +
                                       std::to_string(missing.size()) +
                                       " pairs have no distance; --missing pairwise leaves them "
                                       "out of every statistic");
      out.missing = std::move(missing);
    }
  }
  // The new places are zero, and a missing pair keeps that zero.
  out.distances.resize(pairCount(n));
  readers::forEachPairValue(source, matrix, d, [&out](std::size_t i, std::size_t j, float value) {
    out.distances[pairIndex(static_cast<uint32_t>(i), static_cast<uint32_t>(j))] = value;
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
  // Going through the written text, rather than converting the decimal directly, gives the same
  // float bits as treeagree gets. A text that yields no value counts as 0.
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
      // The decimal is shifted and then read afresh. Multiplying the float instead would round a
      // value already rounded once. For example, 0.05 with power 2 becomes exactly 5.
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
  // A language keeps parent -1 and length 0 until a leaf is matched to it.
  out.leafParent.assign(n, -1);
  out.leafLength.assign(n, 0.0f);
  out.leafDecimal.assign(n, readers::Decimal{});
  // Lengths, as treeagree reads the text treeagree-prep writes for them,
  // where treeagree can read them (0 elsewhere); made for the nodes that
  // need them, not kept per node.
  auto lengthOf = [&tree](std::size_t k, float& length, readers::Decimal& exact) {
    // On a missing or unreadable length both outputs keep the zeros they were given, so the float
    // and the decimal stay in step.
    std::optional<readers::Decimal> value = tree.lengthValue(k);
    if (!value || !readableLength(*value)) return;
    length = lengthValue(*value);
    exact = std::move(*value);
  };
  // Leaves keep -1 here; internal nodes are numbered densely in tree order. A root, a leaf and an
  // inner node get 0, -1 and 1.
  std::vector<int32_t> number(tree.size(), -1);  // of the internal nodes
  const std::vector<std::uint32_t> parent = tree.parents();
  auto numberOfParent = [&](std::size_t k) {
    return parent[k] == readers::Tree::kNone ? -1 : number[parent[k]];
  };
  // numberOfParent reads a number set earlier in this loop, so a parent has to come before its
  // children in the tree. Otherwise a child would record -1 and pass for a root.
  for (std::size_t k = 0; k < tree.size(); ++k) {
    if (!tree.isLeaf(k)) {
      number[k] = static_cast<int32_t>(out.nodeParent.size());
      out.nodeParent.push_back(numberOfParent(k));
      out.nodeLength.push_back(0.0f);
      out.nodeDecimal.emplace_back();
      lengthOf(k, out.nodeLength.back(), out.nodeDecimal.back());
    }
  }

  // Both checks run before the errors are looked at, so unreadable lengths and unmatched leaves
  // are reported together. The missing lengths are held back and warned about only when the tree
  // is otherwise accepted.
  const readers::MissingLengths missing = readers::refuseUnreadableLengths(source, tree, d);
  // Each leaf to its language, each language one leaf.
  const readers::NodeLanguages languageOf =
      readers::refuseUnmatchedLeaves(matrixSource, matrix, source, tree, d);
  for (std::size_t k = 0; k < tree.size(); ++k) {
    if (!languageOf[k]) continue;
    out.leafParent[*languageOf[k]] = numberOfParent(k);
    lengthOf(k, out.leafLength[*languageOf[k]], out.leafDecimal[*languageOf[k]]);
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
  // A value here means the run ended early, and the platform then holds what was written to
  // standard error.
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
    // Names sit in fixed slots of kNameLength characters, numbered from 1; the blanks at the end
    // are padding and are cut off.
    std::string name(state->languages.slot[L], kNameLength);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    out.matrix.names.push_back(std::move(name));
  }
  const int32_t pairs = state->pairs.NPAIR;
  // The arrays in the state start at 1, so with NPAIR 3 the elements 1 to 3 are copied. The copies
  // outlive the state, which is freed on return.
  out.matrix.distances.assign(state->pairs.matrixDist + 1, state->pairs.matrixDist + 1 + pairs);
  out.treeDistances.assign(state->pairs.treeDist + 1, state->pairs.treeDist + 1 + pairs);
  return out;
}

}  // namespace treeagree::stats
