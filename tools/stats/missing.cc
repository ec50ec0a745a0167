#include "missing.h"

#include "disagreement.h"
#include "engine/engine.h"

namespace treeagree::stats {

CompleteCase completeCase(uint32_t n, const SeriesWithGaps& tree, const SeriesWithGaps& matrix,
                          bool counts, const std::vector<Method>& methods,
                          MethodScratch& scratch, std::span<const uint32_t> permutation) {
  std::vector<float> t, m;
  std::vector<double> te, me;
  for (uint32_t i = 1, k = 0; i < n; ++i) {
    for (uint32_t j = 0; j < i; ++j, ++k) {
      const uint64_t from = permutation.empty() ? k : engine::pairIndex(permutation[i], permutation[j]);
      if ((!tree.missing.empty() && tree.missing[k]) ||
          (!matrix.missing.empty() && matrix.missing[from])) {
        continue;
      }
      t.push_back(tree.single[k]);
      m.push_back(matrix.single[from]);
      te.push_back(tree.exact.empty() ? 0.0 : tree.exact[k]);
      me.push_back(matrix.exact.empty() ? 0.0 : matrix.exact[from]);
    }
  }
  CompleteCase out;
  out.pairs = t.size();
  if (counts) {
    const PairClassCounts perPair = pairClassCounts(t, m);
    engine::PairCounts total;
    for (std::size_t k = 0; k < t.size(); ++k) {
      total.concordant += perPair.concordant[k];
      total.discordant += perPair.discordant[k];
    }
    total.concordant /= 2;
    total.discordant /= 2;
    out.counts = agreementFrom(total, t.size());
  }
  if (!methods.empty()) {
    const MethodSide side(0, te, me);
    for (Method method : methods) out.exact.push_back(side.value(method, scratch));
  }
  return out;
}

}  // namespace treeagree::stats
