// The ways the tests compute the agreement statistics, and the suites that
// every one of them must pass. The suites are defined once, in
// src/stats/agreement_test.cc, and instantiated there for the reference and
// the enumeration kernels and in lib/engine/sorted_count_test.cc for
// the sorted count.
#ifndef TREEAGREE_TESTS_SUPPORT_AGREEMENT_ENGINES_H_
#define TREEAGREE_TESTS_SUPPORT_AGREEMENT_ENGINES_H_

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "in_process.h"
#include "agreement/agreement.h"
#include "agreement/agreement_reference.h"
#include "tree/pair_series.h"

namespace treeagree::engines {

inline float f32(uint32_t bits) { return std::bit_cast<float>(bits); }
inline uint32_t bitsOf(float v) { return std::bit_cast<uint32_t>(v); }
inline uint64_t bitsOf(double v) { return std::bit_cast<uint64_t>(v); }

inline std::unique_ptr<PairSeries> seriesOf(const std::vector<float>& tree,
                                            const std::vector<float>& matrix) {
  auto pairs = std::make_unique<PairSeries>();
  pairs->NPAIR = static_cast<int32_t>(tree.size());
  for (std::size_t k = 0; k < tree.size(); ++k) {
    pairs->treeDist[k + 1] = tree[k];
    pairs->matrixDist[k + 1] = matrix[k];
  }
  return pairs;
}

inline bool allFinite(const PairSeries& pairs) {
  for (int32_t k = 1; k <= pairs.NPAIR; ++k) {
    if (!std::isfinite(pairs.treeDist[k]) || !std::isfinite(pairs.matrixDist[k])) return false;
  }
  return true;
}

inline void expectSame(const AgreementResult& want, const AgreementResult& got) {
  EXPECT_EQ(want.NPR, got.NPR);
  EXPECT_EQ(want.NER, got.NER);
  EXPECT_EQ(bitsOf(want.GAMMA), bitsOf(got.GAMMA));
  EXPECT_EQ(bitsOf(want.TAU), bitsOf(got.TAU));
}

// One way to compute the statistics, and whether this machine runs it.
struct Engine {
  const char* name;
  AgreementResult (*run)(const PairSeries& pairs);
  bool (*available)();
};

inline bool always() { return true; }

template <AgreementKernel kernel>
AgreementResult runKernel(const PairSeries& pairs) {
  return computeAgreementWith(kernel, pairs);
}
template <AgreementKernel kernel>
bool machineRuns() {
  return kernelSupported(kernel);
}
template <AgreementKernel kernel>
constexpr Engine kernelEngine(const char* name) {
  return {name, &runKernel<kernel>, &machineRuns<kernel>};
}

inline std::string engineName(const ::testing::TestParamInfo<Engine>& info) {
  return info.param.name;
}
inline void PrintTo(const Engine& engine, std::ostream* out) { *out << engine.name; }

class EngineTest : public ::testing::TestWithParam<Engine> {
 protected:
  void SetUp() override {
    if (!GetParam().available()) GTEST_SKIP() << "not on this machine";
  }
  AgreementResult run(const PairSeries& pairs) { return GetParam().run(pairs); }
};

// Products exactly at the edges of the tie band.
class AgreementEdges : public EngineTest {};

// The cases of the definition.
class AgreementCases : public EngineTest {};

// Against the reference (for the engines other than the reference itself).
class AgreementKernels : public EngineTest {
 protected:
  void expectLikeReference(const PairSeries& pairs) {
    expectSame(computeAgreementReference(pairs), run(pairs));
  }
};

// Products that overflow single precision end the run.
class AgreementOverflow : public EngineTest {
 protected:
  testing::Ended runOn(const PairSeries& pairs) {
    return testing::runInProcess("", [&] { run(pairs); });
  }
};

}  // namespace treeagree::engines

#endif  // TREEAGREE_TESTS_SUPPORT_AGREEMENT_ENGINES_H_
