/*
 * Looks over a matrix already read and puts what it finds into the caller's Diagnostics, so the
 * checks can run one after another and their messages add up in call order. The pair checks walk
 * Matrix::forEachPair, which visits only pairs with a filled cell. Both public walks over
 * distances wrap eachPair, which finds asymmetric pairs and values single precision cannot hold;
 * they differ in whether the callback gets an entry and may refuse a value.
 */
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
  // Holds the first index of each name: emplace leaves an entry already there alone, so a third
  // 'A' is also reported against the first one, not the second. Names are compared as written;
  // matrix.nameMatching plays no part.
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
  matrix.forEachPair([&covered, n](std::size_t i, std::size_t, const Matrix::Pair&) {
    if (i < n) ++covered;
  });
  // For example, 30 languages make 30 * 29 / 2 = 435 pairs. With fewer than two languages nothing
  // can be missing and the function returns below, so languages.back() is not reached on an empty
  // vector.
  const std::size_t pairs = n < 2 ? 0 : n * (n - 1) / 2;
  if (covered >= pairs) return true;
  std::size_t shown = 0;
  for (std::size_t i = 1; i < n && shown < Diagnostics::kShownOfAKind; ++i) {
    for (std::size_t j = 0; j < i && shown < Diagnostics::kShownOfAKind; ++j) {
      if (matrix.hasDistance(i, j)) continue;
      diagnostics.error(source, matrix.languages[i].offset,
                        "the matrix gives no distance between " + quoted(matrix.languages[i].name) +
                            " and " + quoted(matrix.languages[j].name));
      ++shown;
    }
  }
  // The loops show only uncovered pairs, so the subtraction cannot wrap: with 435 missing and 20
  // shown, 415 are left to count.
  diagnostics.moreErrors(source, matrix.languages.back().offset,
                         "the matrix gives no distance between '' and ''", pairs - covered - shown);
  return false;
}

namespace {

// The distance of each pair as treeagree takes it, with the checks of
// forEachPairDistance; `Take` gets the pair's cells and the value in single
// precision, and makes an entry of them only when it needs one.
template <class Take>
void eachPair(const SourceText& source, const Matrix& matrix, Diagnostics& diagnostics,
              Take&& take) {
  std::size_t asymmetric = 0;
  std::optional<MatrixEntry> firstLower;
  std::optional<MatrixEntry> firstUpper;
  std::size_t firstI = 0;
  std::size_t firstJ = 0;
  const std::size_t n = matrix.languages.size();
  matrix.forEachPair([&](std::size_t i, std::size_t j, const Matrix::Pair& pair) {
    if (i >= n) return;
    // Only cells written differently are read as decimals to compare.
    if (pair.differs()) {
      MatrixEntry lower = pair.entry();
      MatrixEntry upper = pair.upperEntry();
      // The count rises only when the values differ, and the postfix increment lets just the first
      // such pair be kept. Texts such as 0.5 and 0.50 differ without differing in value, so they
      // are not counted.
      if (!sameValue(lower.value, upper.value) && asymmetric++ == 0) {
        firstLower = std::move(lower);
        firstUpper = std::move(upper);
        firstI = i;
        firstJ = j;
      }
    }
    const std::optional<float> value = pair.singleValue();
    // Without a value `take` is not called. A pair that `take` refuses gets the same error, and
    // the walk goes on after either.
    if (!value || !take(i, j, pair, *value)) {
      diagnostics.error(source, pair.offset(),
                        "the distance " + quoted(pair.entry().text) +
                            " is beyond the single precision in which treeagree holds "
                            "distances");
    }
  });
  // Both entries were filled in the step that made the count non-zero, so they may be dereferenced
  // here.
  if (asymmetric > 0) {
    diagnostics.warning(
        source, firstLower->offset,
        "the matrix is not symmetric: " + plural(asymmetric, "pair differs", "pairs differ") +
            ", the first " + quoted(matrix.languages[firstI].name) + " and " +
            quoted(matrix.languages[firstJ].name) + " (" + firstLower->text +
            " below the diagonal, " + firstUpper->text + " above); the lower triangle is used");
  }
}

}  // namespace

void forEachPairDistance(const SourceText& source, const Matrix& matrix, Diagnostics& diagnostics,
                         const PairDistance& take) {
  eachPair(source, matrix, diagnostics,
           [&take](std::size_t i, std::size_t j, const Matrix::Pair& pair, float value) {
             return take(i, j, pair.entry(), value);
           });
}

void forEachPairValue(const SourceText& source, const Matrix& matrix, Diagnostics& diagnostics,
                      const std::function<void(std::size_t i, std::size_t j, float value)>& take) {
  eachPair(source, matrix, diagnostics,
           [&take](std::size_t i, std::size_t j, const Matrix::Pair&, float value) {
             take(i, j, value);
             // This callback cannot refuse a value, so only a missing single-precision value leads
             // to the error.
             return true;
           });
}

}  // namespace treeagree::readers
