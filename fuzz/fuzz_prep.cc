// libFuzzer target: treeagree-prep's whole path, in-process, on one input
// buffer, and treeagree's own reading of the stream it writes.
//
// The input: one byte of options, then the matrix file up to the first NUL
// byte, then the tree file. The option bits pick the matrix format (detected,
// PHYLIP, CSV, NEXUS), --negative-lengths zero, --unit-lengths, --prune,
// --labels auto and --tree-index 1 to 3.
//
// Every run must end in one of two shapes:
//   exit 1: nothing on standard output; messages of the documented form,
//           at least one of them an error, and the count as the last line;
//   exit 0: no error among the messages, and a stream that treeagree reads
//           to the end: its report, or its overflow failure (M6104) when
//           treeagree-prep warned that the statistics cannot be computed.
// And the stream must carry the source: without --prune, every language of
// the matrix with its name, every distance as the single-precision value of
// its text (unless a rounding was reported), and every leaf at its depth
// with its branch length.
// A violation traps, which libFuzzer reports as a crash with the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/run.h"
#include "invariant.h"
#include "platform/memory_platform.h"
#include "platform/platform.h"
#include "prep.h"
#include "readers/leaf_match.h"
#include "readers/lengths.h"
#include "readers/matrix.h"
#include "readers/tree_file.h"
#include "stream_layout.h"

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// "m:LINE:COLUMN: error: ..." and the like; returns whether it is an error.
bool checkMessage(std::string_view line) {
  std::string_view rest;
  if (startsWith(line, "m:") || startsWith(line, "t:")) {
    rest = line.substr(2);
    // An optional LINE:COLUMN: before the severity.
    std::size_t p = 0;
    while (p < rest.size() && rest[p] >= '0' && rest[p] <= '9') ++p;
    if (p > 0) {
      CHECK(p < rest.size() && rest[p] == ':');
      rest = rest.substr(p + 1);
      p = 0;
      while (p < rest.size() && rest[p] >= '0' && rest[p] <= '9') ++p;
      CHECK(p > 0 && p < rest.size() && rest[p] == ':');
      rest = rest.substr(p + 1);
    }
  } else {
    CHECK(startsWith(line, "treeagree-prep:"));
    rest = line.substr(std::strlen("treeagree-prep:"));
  }
  if (startsWith(rest, " error: ")) return true;
  CHECK(startsWith(rest, " warning: "));
  return false;
}

float lengthValue(const std::string& plain) {
  auto tree = std::make_unique<treeagree::TreeText>();
  std::memcpy(tree->text + 1, plain.data(), plain.size());
  tree->text[plain.size() + 1] = ',';
  tree->LAST = static_cast<int32_t>(plain.size() + 1);
  int32_t POS = 1;
  return treeagree::readBranchLength(*tree, POS);
}

// The source read again, with the options that change it, for the round
// trip.
void checkRoundTrip(const std::string& matrixBytes, const std::string& treeBytes,
                    std::optional<treeagree::readers::MatrixFormat> format,
                    const treeagree::readers::LengthOptions& lengths, std::size_t treeIndex,
                    const std::string& messages, const treeagree::RunState& state) {
  using namespace treeagree::prep;
  using namespace treeagree::readers;
  const SourceText matrixSource("m", matrixBytes);
  Matrix matrix = readMatrix(matrixSource, format.value_or(detectMatrixFormat(matrixSource.text())));
  TreeFileReader reader("t", memoryByteSource(treeBytes));
  std::optional<TreeEntry> entry;
  for (std::size_t k = 0; k < (treeIndex == 0 ? 1 : treeIndex); ++k) entry = reader.next();
  CHECK(entry.has_value());
  Diagnostics lengthMessages;  // the run's own, already given
  applyLengthOptions(*entry->source, entry->tree, lengths, lengthMessages);

  const std::size_t n = matrix.languages.size();
  CHECK(state.languages.NLANG == static_cast<int32_t>(n));
  const bool rounded = messages.find(" rounded; the first") != std::string::npos;
  const bool cut = messages.find("longer than treeagree's") != std::string::npos ||
                   messages.find("--labels auto") != std::string::npos;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string& name = matrix.languages[i].name;
    if (!cut && name.size() <= kNameBytes) {
      CHECK(std::memcmp(state.languages.slot[i + 1], name.data(), name.size()) == 0);
    }
    for (std::size_t j = 0; j < i && !rounded; ++j) {
      const std::optional<MatrixEntry> cell = matrixDistance(matrix, i, j);
      CHECK(cell.has_value());
      const float expected = static_cast<float>(std::strtod(cell->text.c_str(), nullptr));
      CHECK(state.matrix.entry[i + 1][j + 1] == expected);
    }
  }
  const LeafMatch match = matchLeaves(matrix, entry->tree);
  const treeagree::readers::Tree& tree = entry->tree;
  const std::vector<std::uint32_t> depth = tree.depths();
  for (std::size_t k = 0; k < tree.size(); ++k) {
    if (!tree.isLeaf(k)) continue;
    CHECK(match.languageOf[k].has_value());
    const std::size_t L = *match.languageOf[k] + 1;
    CHECK(state.index.NANC[L] == static_cast<int32_t>(depth[k]));
    const std::optional<treeagree::readers::Decimal> value = tree.lengthValue(k);
    const float length = value ? lengthValue(branchLengthText(*value)) : 0.0f;
    CHECK(state.index.LEAFLEN[L] == length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace treeagree::prep;
  using namespace treeagree::readers;
  if (size == 0) return 0;
  const uint8_t options = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t nul = rest.find('\0');
  const std::string matrixBytes(rest.substr(0, nul));
  const std::string treeBytes(nul == std::string_view::npos ? "" : rest.substr(nul + 1));

  std::vector<std::string> args = {"--matrix", "m", "--tree", "t"};
  std::optional<MatrixFormat> format;
  switch (options & 3) {
    case 1:
      args.insert(args.end(), {"--matrix-format", "phylip"});
      format = MatrixFormat::kPhylip;
      break;
    case 2:
      args.insert(args.end(), {"--matrix-format", "csv"});
      format = MatrixFormat::kCsv;
      break;
    case 3:
      args.insert(args.end(), {"--matrix-format", "nexus"});
      format = MatrixFormat::kNexus;
      break;
  }
  LengthOptions lengths;
  if (options & 4) {
    args.insert(args.end(), {"--negative-lengths", "zero"});
    lengths.negative = NegativeLengths::kZero;
  }
  if (options & 8) {
    args.push_back("--unit-lengths");
    lengths.unitLengths = true;
  }
  const bool prune = (options & 16) != 0;
  if (prune) args.push_back("--prune");
  if (options & 32) args.insert(args.end(), {"--labels", "auto"});
  const std::size_t treeIndex = options >> 6;
  if (treeIndex != 0) args.insert(args.end(), {"--tree-index", std::to_string(treeIndex)});

  std::string out;
  std::string err;
  const int status = runPrep(
      args,
      [&](const std::string& path, std::string& bytes, std::string&) {
        bytes = path == "m" ? matrixBytes : treeBytes;
        return true;
      },
      out, err);
  CHECK(status == 0 || status == 1);

  // The messages: one per line, the count last.
  std::size_t errors = 0;
  std::size_t lines = 0;
  std::string_view last;
  for (std::size_t b = 0; b < err.size();) {
    const std::size_t e = err.find('\n', b);
    CHECK(e != std::string::npos);
    const std::string_view line(err.data() + b, e - b);
    // Every line but the last is a message (the --report line is not asked
    // for here); the last is the count.
    if (e + 1 < err.size()) errors += checkMessage(line) ? 1 : 0;
    last = line;
    ++lines;
    b = e + 1;
  }
  if (status == 1) {
    CHECK(out.empty());
    CHECK(errors > 0);
    CHECK(last.find("; no stream is written") != std::string_view::npos);
    return 0;
  }
  CHECK(errors == 0);
  CHECK(!out.empty());
  CHECK(lines == 0 || last.find("; the stream is written") != std::string_view::npos);

  // treeagree reads the stream to its end.
  static treeagree::RunState* const state = new treeagree::RunState();
  std::memset(static_cast<void*>(state), 0, sizeof *state);
  treeagree::MemoryPlatform platform(out);
  treeagree::installPlatform(&platform);
  int treeagreeStatus = -1;
  try {
    treeagree::runTreeAgree(*state);
  } catch (const treeagree::ProcessExit& exit) {
    treeagreeStatus = exit.status;
  }
  treeagree::installPlatform(nullptr);
  if (treeagreeStatus != 0) {
    CHECK(treeagreeStatus == 1);
    CHECK(platform.error().find("M6104") != std::string::npos);
    CHECK(err.find("cannot compute its statistics") != std::string::npos);
    return 0;
  }
  if (!prune) checkRoundTrip(matrixBytes, treeBytes, format, lengths, treeIndex, err, *state);
  return 0;
}
