// A second distance matrix beside the first: in place of the trees
// (--versus: lexical against geographic distance, say) or held constant
// (--control), its languages matched by name to the first matrix's, its
// values in the first matrix's pair order.
#ifndef TREEAGREE_TOOLS_STATS_VERSUS_H_
#define TREEAGREE_TOOLS_STATS_VERSUS_H_

#include <optional>
#include <vector>

#include "readers/matrix.h"
#include "readers/source.h"

namespace treeagree::stats {

struct VersusSeries {
  std::vector<float> distances;  // in single precision, as the engine counts them
  std::vector<double> exact;     // the nearest doubles, for the correlations
  std::vector<uint8_t> missing;  // with allowMissing, 1 for a pair without a distance
};

// Matches `second`'s languages to `first`'s by name, exactly. A language
// that one matrix has and the other lacks is an error, or with `prune` a
// warning, and it leaves that matrix; fewer than two languages shared is an
// error. False on errors.
bool matchLanguages(const readers::SourceText& firstSource, readers::Matrix& first,
                    const readers::SourceText& secondSource, readers::Matrix& second, bool prune,
                    readers::Diagnostics& diagnostics);

// `second`'s values in `first`'s pair order, once matchLanguages has made
// their languages the same; `second` is checked as a matrix is (every pair
// a distance, no name twice, values in single precision). The first matrix
// is left for its own checks; nothing on errors.
std::optional<VersusSeries> versusSeries(const readers::Matrix& first,
                                         const readers::SourceText& secondSource,
                                         const readers::Matrix& second,
                                         readers::Diagnostics& diagnostics,
                                         bool allowMissing = false);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_VERSUS_H_
