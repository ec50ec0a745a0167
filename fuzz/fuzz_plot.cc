// libFuzzer target for treeagree-stats' picture: series of tree and matrix
// distances and a histogram made from the bytes, random or degenerate (every
// value equal, at any magnitude from the smallest float to the largest),
// drawn as SVG. Distances are any finite floats, as the readers give them;
// GAMMA and TAU lie in [-1, 1], as the counts make them. The drawing must end, stay
// within a bounded size and be well formed at its ends. Traps on a broken
// invariant; the sanitizers catch the rest.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "invariant.h"
#include "plot.h"

using namespace treeagree;

namespace {

// A finite float from four bytes.
float floatAt(const uint8_t* bytes) {
  float f;
  std::memcpy(&f, bytes, sizeof f);
  return std::isfinite(f) ? f : 0.0f;
}

// A value of GAMMA or TAU from a byte: -1 to 1.
float statisticAt(uint8_t byte) { return static_cast<float>(byte) / 127.5f - 1.0f; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  if (size < 6) return 0;
  const uint8_t mode = bytes[0];
  const std::size_t pairs = 1 + bytes[1] % 64;
  bytes += 2;
  size -= 2;
  std::vector<float> tree(pairs), matrix(pairs), histogram;
  for (std::size_t k = 0; k < pairs; ++k) {
    const std::size_t at = (4 * k) % (size - 3);
    const std::size_t other = (4 * k + 4 * pairs) % (size - 3);
    // Bit 0: every tree distance the same; bit 1: every matrix distance.
    tree[k] = floatAt(bytes + ((mode & 1) ? 0 : at));
    matrix[k] = floatAt(bytes + ((mode & 2) ? 0 : other));
  }
  const std::size_t bars = (mode & 4) ? 1 + bytes[0] % 200 : 0;
  for (std::size_t k = 0; k < bars; ++k) {
    histogram.push_back(statisticAt(bytes[(mode & 8) ? 0 : k % size]));
  }
  stats::PlotData data;
  data.title = "fuzz";
  data.tree = tree;
  data.matrix = matrix;
  data.observed.GAMMA = statisticAt(bytes[0]);
  data.observed.TAU = statisticAt(bytes[1]);
  data.observed.NPR = mode & 16 ? 0 : 1;
  data.observed.pairsOfPairs = pairs;
  if (bars > 0) {
    data.histogramTitle = "GAMMA";
    data.histogram = histogram;
    data.markObserved = (mode & 32) != 0;
    data.twoSided = (mode & 64) != 0;
    if (mode & 128) data.summary = stats::summarize(histogram);
  }
  const std::string svg = stats::plotSvg(data);
  CHECK(svg.rfind("<svg", 0) == 0 || svg.rfind("<?xml", 0) == 0);
  CHECK(svg.find("</svg>") != std::string::npos);
  CHECK(svg.size() < (std::size_t{4} << 20));
  return 0;
}
