#include "inputs.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "driver/run.h"
#include "platform/platform.h"
#include "readers/decimal.h"
#include "readers/leaf_match.h"
#include "readers/lengths.h"
#include "records/record_reader.h"
#include "statistics.h"

namespace treeagree::stats {
namespace {

using readers::plural;
using readers::quoted;

std::string lineOf(const readers::SourceText& source, std::size_t offset) {
  return "line " + std::to_string(source.position(offset).line);
}

// The value of a decimal as treeagree converts a field: the nearest double,
// then the nearest float. Nothing beyond the single-precision range.
std::optional<float> singleValue(const readers::Decimal& value) {
  if (value.isZero()) return 0.0f;
  const std::string text =
      (value.negative ? "-" : "") + value.digits + "e" + std::to_string(value.exponent);
  double d = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (ec == std::errc::result_out_of_range) {
    if (value.leadingPower() > 0) return std::nullopt;
    return value.negative ? -0.0f : 0.0f;  // below the double range
  }
  if (ec != std::errc()) return std::nullopt;
  if (!(std::fabs(d) <= FLT_MAX)) return std::nullopt;
  const auto f = static_cast<float>(d);
  if (std::isinf(f)) return std::nullopt;
  return f;
}

// The end of a run of treeagree's phases, thrown by StreamPlatform.
struct StreamEnd {
  int status;
};

// Reads bytes for treeagree's phases and turns the end of the process into
// an exception, keeping what the run wrote to standard error.
class StreamPlatform final : public Platform {
 public:
  explicit StreamPlatform(const std::string& input) : input_(input) {}
  long readInput(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, input_.size() - pos_);
    std::copy(input_.data() + pos_, input_.data() + pos_ + n, buffer);
    pos_ += n;
    return static_cast<long>(n);
  }
  bool inputIsTerminal() override { return false; }
  WriteStatus writeOutput(const char*, std::size_t) override { return WriteStatus::kOk; }
  void writeError(const char* data, std::size_t size) override { error_.append(data, size); }
  [[noreturn]] void endProcess(int status) override {
    runExitHook();
    throw StreamEnd{status};
  }
  const std::string& error() const { return error_; }

 private:
  const std::string& input_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace

std::optional<MatrixData> matrixData(const readers::SourceText& source, const readers::Matrix& matrix,
                                     readers::Diagnostics& d) {
  MatrixData out;
  const std::size_t n = matrix.languages.size();
  std::map<std::string, std::size_t> byName;
  for (std::size_t i = 0; i < n; ++i) {
    const readers::Language& language = matrix.languages[i];
    out.names.push_back(language.name);
    if (auto [first, fresh] = byName.emplace(language.name, i); !fresh) {
      d.error(source, language.offset,
              "the language " + quoted(language.name) + " is listed twice (first at " +
                  lineOf(source, matrix.languages[first->second].offset) + ")");
    }
  }
  // A file that leaves pairs without a distance is told by its first few
  // such pairs and their count, found in time that grows with the cells the
  // file fills, not with the n x n its names imply: every pair the scan
  // passes over is one a filled cell gives.
  std::size_t covered = 0;
  for (std::size_t i = 0; i < matrix.rows.size(); ++i) {
    for (const readers::MatrixCell& cell : matrix.rows[i]) {
      const std::size_t j = cell.column;
      if (j < i || (j > i && matrix.cell(j, i) == nullptr)) ++covered;
    }
  }
  const std::size_t pairs = pairCount(n);
  if (covered < pairs) {
    std::size_t shown = 0;
    for (std::size_t i = 1; i < n && shown < readers::Diagnostics::kShownOfAKind; ++i) {
      for (std::size_t j = 0; j < i && shown < readers::Diagnostics::kShownOfAKind; ++j) {
        if (matrix.cell(i, j) != nullptr || matrix.cell(j, i) != nullptr) continue;
        d.error(source, matrix.languages[i].offset,
                "the matrix gives no distance between " + quoted(matrix.languages[i].name) +
                    " and " + quoted(matrix.languages[j].name));
        ++shown;
      }
    }
    d.moreErrors(source, matrix.languages.back().offset,
                 "the matrix gives no distance between '' and ''", pairs - covered - shown);
    return std::nullopt;
  }
  out.distances.resize(pairs);
  std::size_t asymmetric = 0;
  const readers::MatrixEntry* firstLower = nullptr;
  const readers::MatrixEntry* firstUpper = nullptr;
  std::size_t firstI = 0, firstJ = 0;
  for (std::size_t i = 1; i < n; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const readers::MatrixEntry* lower = matrix.cell(i, j);
      const readers::MatrixEntry* upper = matrix.cell(j, i);
      if (!lower && !upper) {
        d.error(source, matrix.languages[i].offset,
                "the matrix gives no distance between " + quoted(matrix.languages[i].name) +
                    " and " + quoted(matrix.languages[j].name));
        continue;
      }
      const readers::MatrixEntry& entry = lower ? *lower : *upper;
      if (lower && upper && !readers::sameValue(lower->value, upper->value) && asymmetric++ == 0) {
        firstLower = &*lower;
        firstUpper = &*upper;
        firstI = i;
        firstJ = j;
      }
      const std::optional<float> value = singleValue(entry.value);
      if (!value) {
        d.error(source, entry.offset,
                "the distance " + quoted(entry.text) +
                    " is beyond the single precision in which treeagree holds distances");
        continue;
      }
      out.distances[pairIndex(static_cast<uint32_t>(i), static_cast<uint32_t>(j))] = *value;
    }
  }
  if (asymmetric > 0) {
    d.warning(source, firstLower->offset,
              "the matrix is not symmetric: " + plural(asymmetric, "pair differs", "pairs differ") +
                  ", the first " + quoted(matrix.languages[firstI].name) + " and " +
                  quoted(matrix.languages[firstJ].name) + " (" + firstLower->text +
                  " below the diagonal, " + firstUpper->text +
                  " above); the lower triangle is used");
  }
  if (d.hasErrors()) return std::nullopt;
  return out;
}

// ------------------------------------------------------------------ trees

std::optional<LeafTree> leafTree(const readers::SourceText& matrixSource,
                                 const readers::SourceText& source, const readers::Tree& tree,
                                 const readers::Matrix& matrix, readers::Diagnostics& d) {
  const std::size_t n = matrix.languages.size();
  LeafTree out;
  out.leafParent.assign(n, -1);
  out.leafLength.assign(n, 0.0f);
  std::vector<int32_t> number(tree.nodes.size(), -1);  // of the internal nodes
  std::vector<int32_t> parent(tree.nodes.size(), -1);
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    for (std::size_t child : tree.nodes[k].children) parent[child] = static_cast<int32_t>(k);
    if (!tree.nodes[k].isLeaf()) {
      number[k] = static_cast<int32_t>(out.nodeParent.size());
      out.nodeParent.push_back(parent[k] < 0 ? -1 : number[parent[k]]);
      out.nodeLength.push_back(0.0f);
    }
  }

  // Lengths, as treeagree reads the text treeagree-prep writes for them,
  // where treeagree can read them.
  const readers::MissingLengths missing = readers::refuseUnreadableLengths(source, tree, d);
  std::vector<float> length(tree.nodes.size(), 0.0f);
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    const readers::TreeNode& node = tree.nodes[k];
    if (!node.length || node.length->value.isZero() || node.length->value.negative ||
        node.length->value.leadingPower() >= 38) {
      continue;
    }
    if (auto value = branchLengthValue(readers::branchLengthText(node.length->value))) {
      length[k] = *value;
    }
  }
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    if (!tree.nodes[k].isLeaf()) out.nodeLength[number[k]] = length[k];
  }

  // Each leaf to its language.
  const readers::LeafMatch match = readers::matchLeaves(matrix, tree);
  for (const readers::LeafMatch::Ambiguity& a : match.ambiguous) {
    d.error(source, tree.nodes[a.node].offset,
            "the leaf " + quoted(tree.nodes[a.node].label) + " could be " +
                quoted(matrix.languages[a.first].name) + " or " +
                quoted(matrix.languages[a.second].name) +
                ", which differ only in underscores and blanks");
  }
  std::vector<const readers::TreeNode*> leafOf(n, nullptr);
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    const readers::TreeNode& node = tree.nodes[k];
    if (!node.isLeaf()) continue;
    if (node.label.empty()) {
      d.error(source, node.offset, "a leaf without a name");
      continue;
    }
    if (!match.languageOf[k]) {
      if (!match.isAmbiguous(k)) {
        d.error(source, node.offset,
                "the leaf " + quoted(node.label) +
                    " has no row in the matrix; --prune leaves such leaves out");
      }
      continue;
    }
    const std::size_t language = *match.languageOf[k];
    if (const readers::TreeNode* first = leafOf[language]) {
      const readers::SourceText::Position at = source.position(first->offset);
      d.error(source, node.offset,
              "the language " + quoted(matrix.languages[language].name) +
                  " is in the tree twice (first at line " + std::to_string(at.line) + ", column " +
                  std::to_string(at.column) + ")");
      continue;
    }
    leafOf[language] = &node;
    out.leafParent[language] = parent[k] < 0 ? -1 : number[parent[k]];
    out.leafLength[language] = length[k];
  }
  if (!d.hasErrors()) {
    for (std::size_t i = 0; i < n; ++i) {
      if (leafOf[i] == nullptr) {
        d.error(matrixSource, matrix.languages[i].offset,
                "the language " + quoted(matrix.languages[i].name) +
                    " is not in the tree (treeagree would take its distance to each other "
                    "language as that language's whole path to the root); --prune leaves it "
                    "out");
      }
    }
  }
  if (!d.hasErrors()) readers::warnMissingLengths(source, missing, d);
  if (d.hasErrors()) return std::nullopt;
  return out;
}

// ----------------------------------------------------------------- stream

std::optional<StreamData> readStream(const std::string& bytes, std::string& report) {
  StreamPlatform platform(bytes);
  Platform& previous = currentPlatform();
  installPlatform(&platform);
  auto state = std::make_unique<RunState>();
  StreamData out;
  try {
    RecordReader reader;
    readRunInput(reader, *state);
  } catch (const StreamEnd&) {
    installPlatform(&previous);
    report = platform.error();
    return std::nullopt;
  }
  installPlatform(&previous);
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
