#include "binding/file_kind.h"

#include <memory>
#include <string_view>

#include "readers/byte_source.h"
#include "readers/matrix.h"
#include "readers/source.h"

namespace treeagree::binding {

bool holdsMatrix(const std::string& path) {
  std::string error;
  std::unique_ptr<readers::ByteSource> source = readers::openByteSource(path, error);
  if (!source) return false;
  // The readers look no further than a mebibyte into a file for its kind.
  constexpr std::size_t kLooked = std::size_t{1} << 20;
  std::string head(kLooked, '\0');
  std::size_t got = 0;
  try {
    for (std::size_t n; got < kLooked && (n = source->read(head.data() + got, kLooked - got)) > 0;)
      got += n;
  } catch (const readers::FileError&) {
    return false;
  }
  head.resize(got);
  std::size_t first = head.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return false;
  // A byte order mark comes before the text the readers see.
  if (head.compare(first, 3, "\xEF\xBB\xBF") == 0) head.erase(first, 3);
  return !readers::looksLikeTree(head);
}

}  // namespace treeagree::binding
