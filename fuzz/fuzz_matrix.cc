// libFuzzer target for the matrix readers as treeagree-stats reads them:
// any bytes as a PHYLIP, CSV or NEXUS distance matrix with the limit of
// treeagree-stats (tens of thousands of languages, not treeagree's 100),
// then the checks that make the engine's matrix of them. What the readers
// hold must be backed by the bytes read (every filled cell by at least one
// byte of its own), and the messages must stay capped: a screenful, however
// many faults the file holds. Traps on a broken invariant; the sanitizers
// catch the rest.
#include <cstddef>
#include <cstdint>
#include <string>

#include "inputs.h"
#include "invariant.h"
#include "readers/matrix.h"
#include "readers/source.h"

using namespace treeagree;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the format the way --matrix-format does, or lets
  // the reader detect it.
  const uint8_t pick = bytes[0] % 4;
  readers::SourceText source("m", std::string(reinterpret_cast<const char*>(bytes) + 1, size - 1));
  const readers::MatrixFormat format = pick == 0   ? readers::detectMatrixFormat(source.text())
                                       : pick == 1 ? readers::MatrixFormat::kPhylip
                                       : pick == 2 ? readers::MatrixFormat::kCsv
                                                   : readers::MatrixFormat::kNexus;
  readers::Diagnostics d;
  try {
    const readers::Matrix m = readers::readMatrix(source, format, 65535, "treeagree-stats holds");
    CHECK(m.filled() <= source.text().size());
    // Each pair the matrix gives is the distance the cells give, one way or
    // the other, in rising order.
    std::size_t lastI = 0, lastJ = 0, pairs = 0;
    m.forEachPair([&](std::size_t i, std::size_t j, const readers::Matrix::Pair& pair) {
      CHECK(i < m.languages.size() && j < i);
      CHECK(pairs++ == 0 || i > lastI || (i == lastI && j > lastJ));
      lastI = i;
      lastJ = j;
      const std::optional<readers::MatrixEntry> d = readers::matrixDistance(m, i, j);
      CHECK(d && d->offset == pair.offset() && d->text == pair.entry().text);
      CHECK(m.text(i, j) == (m.has(i, j) ? d->text : ""));
      CHECK(!pair.differs() || (m.has(i, j) && m.has(j, i) && m.text(i, j) != m.text(j, i)));
    });
    if (std::optional<stats::MatrixData> data = stats::matrixData(source, m, d)) {
      CHECK(!d.hasErrors());
      CHECK(data->names.size() == m.languages.size());
      CHECK(data->distances.size() == m.languages.size() * (m.languages.size() - 1) / 2);
    } else {
      CHECK(d.hasErrors());
    }
  } catch (const readers::InputError& e) {
    CHECK(e.offset <= source.text().size());
    CHECK(!e.message.empty());
    d.error(source, e.offset, e.message);
  }
  // At most kShownOfAKind lines of each kind and one more line for the
  // rest of it: the kinds are few, whatever the file.
  const std::string text = d.text();
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  CHECK(lines <= 64 * (readers::Diagnostics::kShownOfAKind + 1));
  return 0;
}
