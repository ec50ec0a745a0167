// libFuzzer target for the tree-sample path of treeagree-stats: any bytes as
// a tree file (multi-tree Newick or NEXUS with TREES, TRANSLATE and TAXA),
// every tree matched against a fixed matrix, its path distances formed and
// counted by the engine, whose counts must equal the enumeration's. Traps on
// a broken invariant; the sanitizers catch the rest.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "inputs.h"
#include "readers/tree_file.h"

namespace {

using namespace treeagree;

struct Fixture {
  readers::SourceText source{"m.phy",
                          "6\n"
                          "A 0 1 2 3 4 5\n"
                          "B 1 0 1.5 2 2.5 3\n"
                          "C 2 1.5 0 0.01 0.02 0.03\n"
                          "D 3 2 0.01 0 7 8\n"
                          "Old_Irish 4 2.5 0.02 7 0 9\n"
                          "E 5 3 0.03 8 9 0\n"};
  readers::Matrix matrix;
  stats::MatrixData data;
  Fixture() {
    matrix = readers::readMatrix(source, readers::MatrixFormat::kPhylip, 100);
    readers::Diagnostics d;
    data = *stats::matrixData(source, matrix, d);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  static const Fixture fixture;
  readers::TreeReaderOptions options;
  options.maxTreeBytes = 1 << 16;
  readers::TreeFileReader reader(
      "t.nex", readers::memoryByteSource(std::string(reinterpret_cast<const char*>(bytes), size)),
      options);
  const auto n = static_cast<uint32_t>(fixture.data.names.size());
  const engine::MatrixSide matrixSide(n, fixture.data.distances);
  try {
    for (int k = 0; k < 32; ++k) {
      std::optional<readers::TreeEntry> entry = reader.next();
      if (!entry) break;
      if (entry->tree.empty()) __builtin_trap();
      readers::Diagnostics d;
      std::optional<stats::TreeBranches> tree =
          stats::treeBranches(fixture.source, *entry->source, entry->tree, fixture.matrix, d);
      if (tree.has_value() == d.hasErrors()) __builtin_trap();
      (void)d.text();
      if (!tree) continue;
      const std::optional<std::vector<float>> distances = stats::treeDistances(*tree);
      if (!distances) continue;
      const engine::TreeSide treeSide(n, *distances, matrixSide);
      engine::CountScratch scratch;
      if (!(scratch.count(treeSide, matrixSide) ==
            engine::enumerateCounts(*distances, fixture.data.distances))) {
        __builtin_trap();
      }
    }
  } catch (const readers::FileError& e) {
    if (e.message.empty()) __builtin_trap();
  }
  return 0;
}
