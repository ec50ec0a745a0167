// libFuzzer target for size claims: a matrix whose count of languages
// (PHYLIP's first line, NEXUS's NTAX, the names of a CSV header) says far
// more than the bytes after it hold, read without any limit on the count.
// The first four bytes make the claim, up to 4 x 10^9 languages; the rest
// is the file's body. No allocation may follow the claim before the cells
// that back it are read: smoke.sh runs this target with libFuzzer's
// -malloc_limit_mb, which stops at any single allocation beyond it, and
// what is held must be backed by the bytes read. Traps on a broken
// invariant.
#include <cstddef>
#include <cstdint>
#include <string>

#include "invariant.h"
#include "readers/matrix.h"
#include "readers/source.h"

using namespace treeagree;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, std::size_t size) {
  if (size < 5) return 0;
  const uint32_t claim = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                         static_cast<uint32_t>(bytes[2]) << 16 |
                         static_cast<uint32_t>(bytes[3]) << 24;
  const std::string body(reinterpret_cast<const char*>(bytes) + 5, size - 5);
  std::string text;
  readers::MatrixFormat format = readers::MatrixFormat::kPhylip;
  switch (bytes[4] % 3) {
    case 0:
      text = std::to_string(claim) + "\n" + body;
      break;
    case 1:
      format = readers::MatrixFormat::kNexus;
      text = "#NEXUS\nbegin distances;\ndimensions ntax=" + std::to_string(claim) +
             ";\nformat triangle=lower nodiagonal;\nmatrix\n" + body;
      break;
    default:
      // A header of many names (the claim's bytes repeated as a pattern of
      // short names), then the body as rows.
      format = readers::MatrixFormat::kCsv;
      for (uint32_t k = 0; k < (claim & 0xFFF); ++k) text += ",n" + std::to_string(k);
      text += "\n" + body;
      break;
  }
  readers::SourceText source("m", text);
  try {
    const readers::Matrix m = readers::readMatrix(source, format, SIZE_MAX, "unlimited");
    CHECK(m.filled() <= text.size());
    CHECK(m.languages.size() <= text.size());
  } catch (const readers::InputError& e) {
    CHECK(e.offset <= text.size());
  }
  return 0;
}
