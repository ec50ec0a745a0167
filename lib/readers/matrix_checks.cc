#include "readers/matrix_checks.h"

#include <map>
#include <optional>
#include <string>

#include "readers/decimal.h"

namespace treeagree::readers {

std::vector<bool> refuseRepeatedLanguages(const SourceText& source, const Matrix& matrix,
                                          Diagnostics& diagnostics,
                                          const std::vector<bool>& passedOver) {
  std::vector<bool> repeated(matrix.languages.size(), false);
  std::map<std::string, std::size_t> byName;
  for (std::size_t i = 0; i < matrix.languages.size(); ++i) {
    if (i < passedOver.size() && passedOver[i]) continue;
    const Language& language = matrix.languages[i];
    if (auto [first, fresh] = byName.emplace(language.name, i); !fresh) {
      diagnostics.error(source, language.offset,
                        "the language " + quoted(language.name) + " is listed twice (first at " +
                            lineOf(source, matrix.languages[first->second].offset) + ")");
      repeated[i] = true;
    }
  }
  return repeated;
}

bool refuseMissingPairs(const SourceText& source, const Matrix& matrix, Diagnostics& diagnostics) {
  // Every pair the count passes over is one a filled cell gives, so the
  // missing ones are counted without a look at the n x n pairs, and only
  // the few that are shown are looked for.
  const std::size_t n = matrix.languages.size();
  std::size_t covered = 0;
  for (std::size_t i = 0; i < matrix.rows.size(); ++i) {
    for (const MatrixCell& cell : matrix.rows[i]) {
      const std::size_t j = cell.column;
      if (j < i || (j > i && !matrix.has(j, i))) ++covered;
    }
  }
  const std::size_t pairs = n < 2 ? 0 : n * (n - 1) / 2;
  if (covered >= pairs) return true;
  std::size_t shown = 0;
  for (std::size_t i = 1; i < n && shown < Diagnostics::kShownOfAKind; ++i) {
    for (std::size_t j = 0; j < i && shown < Diagnostics::kShownOfAKind; ++j) {
      if (!matrixDistanceText(matrix, i, j).empty()) continue;
      diagnostics.error(source, matrix.languages[i].offset,
                        "the matrix gives no distance between " + quoted(matrix.languages[i].name) +
                            " and " + quoted(matrix.languages[j].name));
      ++shown;
    }
  }
  diagnostics.moreErrors(source, matrix.languages.back().offset,
                         "the matrix gives no distance between '' and ''", pairs - covered - shown);
  return false;
}

void forEachPairDistance(const SourceText& source, const Matrix& matrix, Diagnostics& diagnostics,
                         const PairDistance& take) {
  std::size_t asymmetric = 0;
  std::optional<MatrixEntry> firstLower;
  std::optional<MatrixEntry> firstUpper;
  std::size_t firstI = 0;
  std::size_t firstJ = 0;
  for (std::size_t i = 1; i < matrix.languages.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const std::optional<MatrixEntry> entry = matrixDistance(matrix, i, j);
      if (!entry) continue;
      // Equal texts are equal values: only cells written differently are
      // read as decimals to compare.
      const std::string_view lowerText = matrix.text(i, j);
      const std::string_view upperText = matrix.text(j, i);
      if (!lowerText.empty() && !upperText.empty() && lowerText != upperText) {
        std::optional<MatrixEntry> upper = matrix.cell(j, i);
        if (!sameValue(entry->value, upper->value) && asymmetric++ == 0) {
          firstLower = entry;
          firstUpper = std::move(upper);
          firstI = i;
          firstJ = j;
        }
      }
      const std::optional<float> value = singleValue(entry->value);
      if (!value || !take(i, j, *entry, *value)) {
        diagnostics.error(source, entry->offset,
                          "the distance " + quoted(entry->text) +
                              " is beyond the single precision in which treeagree holds "
                              "distances");
      }
    }
  }
  if (asymmetric > 0) {
    diagnostics.warning(
        source, firstLower->offset,
        "the matrix is not symmetric: " + plural(asymmetric, "pair differs", "pairs differ") +
            ", the first " + quoted(matrix.languages[firstI].name) + " and " +
            quoted(matrix.languages[firstJ].name) + " (" + firstLower->text +
            " below the diagonal, " + firstUpper->text + " above); the lower triangle is used");
  }
}

}  // namespace treeagree::readers
