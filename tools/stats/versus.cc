/*
 * Pairs up two distance matrices by language name and rewrites the second one's values in the
 * first one's pair order. matchLanguages goes first: it looks up each matrix's names in the other,
 * then either reports the unmatched ones or drops them from both matrices in place. versusSeries
 * relies on that result, since it looks up every language of the first matrix in the second
 * without checking for a gap. Problems go to the shared diagnostics, and the return value tells
 * the caller whether to go on.
 */
#include "versus.h"

#include <algorithm>
#include <map>
#include <string>

#include "engine/engine.h"
#include "exact_values.h"
#include "inputs.h"
#include "readers/prune.h"

namespace treeagree::stats {
namespace {

using engine::pairCount;
using engine::pairIndex;

// Each language of `from` that `to` names too, by its index there.
std::vector<std::optional<std::size_t>> matched(const readers::Matrix& from,
                                                const readers::Matrix& to) {
  std::map<std::string, std::size_t> index;
  // emplace keeps the entry already there, so a name that `to` holds twice resolves to its first
  // index. With `from` A, B, C and `to` C, A the result is 1, nothing, 0.
  for (std::size_t k = 0; k < to.languages.size(); ++k) index.emplace(to.languages[k].name, k);
  std::vector<std::optional<std::size_t>> out;
  for (const readers::Language& language : from.languages) {
    const auto it = index.find(language.name);
    out.push_back(it == index.end() ? std::nullopt : std::optional<std::size_t>(it->second));
  }
  return out;
}

// The languages of `matrix` that `other` lacks: errors, or with `prune`
// the ones to keep (told by leaveOutLanguages).
std::vector<bool> present(const readers::SourceText& source, const readers::Matrix& matrix,
                          const readers::SourceText& otherSource, const readers::Matrix& other,
                          bool prune, readers::Diagnostics& d) {
  const std::vector<std::optional<std::size_t>> match = matched(matrix, other);
  std::vector<bool> keep(match.size(), true);
  std::size_t told = 0, missing = 0;
  for (std::size_t k = 0; k < match.size(); ++k) {
    if (match[k]) continue;
    keep[k] = false;
    ++missing;
    if (!prune && told++ < readers::Diagnostics::kShownOfAKind) {
      d.error(source, matrix.languages[k].offset,
              "the language " + readers::quoted(matrix.languages[k].name) + " is not in " +
                  otherSource.name() + "; --prune leaves such languages out");
    }
  }
  if (!prune && missing > told) {
    d.moreErrors(source, matrix.languages.back().offset, "the language '' is not in ''",
                 missing - told);
  }
  return keep;
}

}  // namespace

bool matchLanguages(const readers::SourceText& firstSource, readers::Matrix& first,
                    const readers::SourceText& secondSource, readers::Matrix& second, bool prune,
                    readers::Diagnostics& d) {
  // Both directions are looked up before either matrix is changed, so one call reports the gaps on
  // both sides and each mask still fits the matrix it was made from.
  const std::vector<bool> keepFirst = present(firstSource, first, secondSource, second, prune, d);
  const std::vector<bool> keepSecond = present(secondSource, second, firstSource, first, prune, d);
  if (d.hasErrors()) return false;
  const auto shared = static_cast<std::size_t>(std::count(keepFirst.begin(), keepFirst.end(), true));
  // A pair takes two languages. This is reached without `prune` too, when both matrices name the
  // same single language.
  if (shared < 2) {
    d.fileError(secondSource.name(), "the two matrices share " +
                                         std::string(shared == 0 ? "no language" : "one language") +
                                         ", so there are no pairs to compare");
    return false;
  }
  readers::leaveOutLanguages(firstSource.name(), first, keepFirst, d, secondSource.name());
  readers::leaveOutLanguages(secondSource.name(), second, keepSecond, d, firstSource.name());
  return true;
}

std::optional<VersusSeries> versusSeries(const readers::Matrix& first,
                                         const readers::SourceText& secondSource,
                                         const readers::Matrix& second, readers::Diagnostics& d,
                                         bool allowMissing) {
  const std::optional<MatrixData> data = matrixData(secondSource, second, d, allowMissing);
  if (!data) return std::nullopt;
  const std::vector<double> exact = exactMatrixValues(second);
  const std::vector<std::optional<std::size_t>> index = matched(first, second);
  const std::size_t n = first.languages.size();
  VersusSeries out;
  out.distances.resize(pairCount(n));
  out.exact.resize(pairCount(n));
  // Left empty when no pair is missing, so readers test for emptiness before indexing it.
  if (!data->missing.empty()) out.missing.resize(pairCount(n));
  for (std::size_t i = 1; i < n; ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      // Both indices are dereferenced unchecked, which holds only after matchLanguages has
      // succeeded. With `first` A, B, C and `second` C, A, B, `index` is 1, 2, 0; for i = 2, j = 0
      // the value for C and A is read at second's pair (0, 1) and stored at first's pair (2, 0).
      // So the smaller index can come first here, but not in `to`.
      const uint64_t from = pairIndex(static_cast<uint32_t>(*index[i]),
                                      static_cast<uint32_t>(*index[j]));
      const uint64_t to = pairIndex(static_cast<uint32_t>(i), static_cast<uint32_t>(j));
      out.distances[to] = data->distances[from];
      out.exact[to] = exact[from];
      if (!data->missing.empty()) out.missing[to] = data->missing[from];
    }
  }
  return out;
}

}  // namespace treeagree::stats
