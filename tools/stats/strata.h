// --strata FILE: the group of each language (a family, a region), within
// which alone the permutations move languages, as permute::how(blocks = ...)
// does for vegan. The file has a line per language: its name, a tab or a
// comma, its group's name (fields may be in double quotes, as R's write.csv
// writes them); blank lines and lines beginning with '#' are passed over,
// and a first line whose first field is empty or "language" is a header.
#ifndef TREEAGREE_TOOLS_STATS_STRATA_H_
#define TREEAGREE_TOOLS_STATS_STRATA_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "readers/source.h"

namespace treeagree::stats {

// The languages of each group (indices into `languages`, ascending), the
// groups in the order of their first language. Every language needs a
// group; a language of the file that `languages` lacks is an error, or with
// `prune` left out. When no group holds two languages no permutation moves
// any, and the test would give p = 1 whatever the data: an error. Groups
// of one language, and groups that allow fewer distinct permutations than
// `permutations`, are warned about. Nothing on errors.
std::optional<std::vector<std::vector<uint32_t>>> readStrata(
    const readers::SourceText& source, const std::vector<std::string>& languages, bool prune,
    uint64_t permutations, readers::Diagnostics& diagnostics);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_STRATA_H_
