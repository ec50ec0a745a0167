/*
 * Decides which trees of a file are taken, by name, by numbered ranges, or by burn-in and
 * thinning. treeSelection checks the option texts and refuses combinations of these ways, so that
 * selected can test them one after another. A percentage burn-in is held as an exact fraction
 * until setTotal turns it into a number of trees, which must happen before selected is asked.
 */
#include "tree_selection.h"

#include <algorithm>

#include "cli/usage_error.h"
#include "cli/values.h"
#include "readers/tree_file.h"

namespace treeagree::stats {

bool TreeSelection::selected(uint64_t index, const std::string& treeName) const {
  if (name) return readers::sameTreeName(treeName, *name);
  if (!indices.empty()) {
    // The ranges may overlap or stand in any order, as the first that holds the index settles it.
    for (auto [a, b] : indices) {
      if (index >= a && index <= b) return true;
    }
    return false;
  }
  // A burn-in of 10 and a thin of 5 take trees 11, 16, 21 and so on. Testing index > burnin first
  // keeps the unsigned subtraction from wrapping.
  return index > burnin && (index - burnin - 1) % thin == 0;
}

uint64_t TreeSelection::lastIndex() const {
  // Stays 0 when there are no ranges, which is not a valid index as they count from 1.
  uint64_t last = 0;
  for (auto [a, b] : indices) last = std::max(last, b);
  return last;
}

void TreeSelection::setTotal(uint64_t total) {
  if (!burninPercent) return;
  // floor(total * numerator / denominator), without overflow: the
  // numerator is below the denominator, which is at most 10^8.
  const auto [numerator, denominator] = *burninPercent;
  // Splits the total into whole denominators and a rest, whose product stays below 10^16. For
  // 32.3% of 1250 trees: 1 * 323 + 250 * 323 / 1000 = 323 + 80 = 403.
  burnin = total / denominator * numerator + total % denominator * numerator / denominator;
}

TreeSelection treeSelection(const std::string& burnin, const std::string& thin,
                            const std::vector<std::pair<uint64_t, uint64_t>>& treeIndex,
                            const std::string& treeName) {
  using cli::UsageError;
  using cli::wholeNumber;
  TreeSelection s;
  if (!treeIndex.empty() && (!burnin.empty() || !thin.empty())) {
    throw UsageError{
        "option '--tree-index' picks trees by number and cannot be combined with "
        "'--burnin' or '--thin'"};
  }
  if (!treeName.empty() && (!burnin.empty() || !thin.empty() || !treeIndex.empty())) {
    throw UsageError{
        "option '--tree-name' picks trees by name and cannot be combined with "
        "'--burnin', '--thin' or '--tree-index'"};
  }
  if (!treeName.empty()) s.name = treeName;
  if (!burnin.empty()) {
    if (burnin.back() == '%') {
      // Digits with at most one point and six decimals, read exactly: 32.3%
      // of 1000 trees is 323 of them, which a binary fraction misses.
      const std::string number = burnin.substr(0, burnin.size() - 1);
      const std::size_t point = number.find('.');
      // Without a point, npos makes this the whole text. A second point would land in `decimals`
      // and fail the digit test.
      const std::string whole = number.substr(0, point);
      const std::string decimals = point == std::string::npos ? "" : number.substr(point + 1);
      const auto digits = [](const std::string& t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
      };
      // Accepts "5.", ".5" and "99.999999", but not a lone point or an empty number. Two whole
      // digits at most is what keeps the percentage below 100.
      const bool fine = (!whole.empty() || !decimals.empty()) && digits(whole) &&
                        digits(decimals) && whole.size() <= 2 && decimals.size() <= 6;
      if (!fine) {
        throw UsageError{
            "option '--burnin' takes a number of trees or a percentage below "
            "100% with at most six decimals, not '" +
            burnin + "'"};
      }
      // Each decimal adds a digit to the numerator and a factor of ten to the denominator, so 32.3
      // becomes 323 / 1000.
      uint64_t numerator = 0, denominator = 100;
      for (char c : whole + decimals) numerator = numerator * 10 + static_cast<uint64_t>(c - '0');
      for (std::size_t k = 0; k < decimals.size(); ++k) denominator *= 10;
      s.burninPercent = TreeSelection::Fraction{numerator, denominator};
    } else {
      // The upper bound leaves room for burnin + 1, the first tree taken.
      s.burnin = wholeNumber("--burnin", burnin, 0, UINT64_MAX - 1);
    }
  }
  // At least 1, since selected takes a remainder by it.
  if (!thin.empty()) s.thin = wholeNumber("--thin", thin, 1, UINT64_MAX);
  s.indices = treeIndex;
  return s;
}

}  // namespace treeagree::stats
