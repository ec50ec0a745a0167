#include "stream_stats.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "input/distance_matrix.h"
#include "input/language_list.h"
#include "platform/platform.h"
#include "records/record_reader.h"
#include "tree/pair_series.h"
#include "tree/tree.h"

namespace treeagree::prep {
namespace {

struct Ended {};

// Standard input from memory; the end of the run (a failure report of
// treeagree) unwinds back here instead of ending this process.
class StringPlatform final : public Platform {
 public:
  explicit StringPlatform(std::string_view input) : input_(input) {}
  long readInput(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, input_.size() - pos_);
    std::memcpy(buffer, input_.data() + pos_, n);
    pos_ += n;
    return static_cast<long>(n);
  }
  bool inputIsTerminal() override { return false; }
  WriteStatus writeOutput(const char*, std::size_t) override { return WriteStatus::kOk; }
  void writeError(const char*, std::size_t) override {}
  [[noreturn]] void endProcess(int) override {
    runExitHook();
    throw Ended{};
  }

 private:
  std::string_view input_;
  std::size_t pos_ = 0;
};

// The pairs of pairs whose two entries are equal in `values` (floats, or
// pairs of them): the sizes of the groups of equal entries, two by two.
template <typename Value>
int64_t equalPairs(std::vector<Value> values) {
  std::sort(values.begin(), values.end());
  int64_t count = 0;
  for (std::size_t b = 0; b < values.size();) {
    std::size_t e = b + 1;
    while (e < values.size() && values[e] == values[b]) ++e;
    const int64_t group = static_cast<int64_t>(e - b);
    count += group * (group - 1) / 2;
    b = e;
  }
  return count;
}

}  // namespace

std::optional<StreamStatistics> streamStatistics(std::string_view stream) {
  auto languages = std::make_unique<LanguageTable>();
  auto matrix = std::make_unique<DistanceMatrix>();
  auto tree = std::make_unique<TreeText>();
  auto index = std::make_unique<TreeIndex>();
  auto pairs = std::make_unique<PairSeries>();
  StringPlatform platform(stream);
  installPlatform(&platform);
  StreamStatistics s;
  try {
    RecordReader reader;
    clearLanguageTable(*languages);
    languages->NLANG = readLanguageList(reader, *languages);
    readDistanceMatrix(reader, languages->NLANG, *matrix);
    tree->LAST = collectTreeText(reader, *tree);
    parseTree(*tree, *languages, *index);
    buildPairSeries(languages->NLANG, *matrix, *index, *pairs);
    s.result = computeAgreement(*pairs);
  } catch (const Ended&) {
    installPlatform(nullptr);
    return std::nullopt;
  }
  installPlatform(nullptr);

  // A product of two changes is zero, and so a tie whatever the band, when
  // either change is: count those by equal entries, which needs no loop over
  // the pairs of pairs.
  const int64_t n = pairs->NPAIR;
  std::vector<float> tree1(pairs->treeDist + 1, pairs->treeDist + 1 + n);
  std::vector<float> matrix1(pairs->matrixDist + 1, pairs->matrixDist + 1 + n);
  std::vector<std::pair<float, float>> both;
  for (int64_t k = 1; k <= n; ++k) both.emplace_back(pairs->treeDist[k], pairs->matrixDist[k]);
  s.pairsOfPairs = n * (n - 1) / 2;
  s.untied = s.result.NPR;
  s.tiedByEquality = equalPairs(std::move(tree1)) + equalPairs(std::move(matrix1)) -
                     equalPairs(std::move(both));
  s.tiedByBand = s.pairsOfPairs - s.untied - s.tiedByEquality;
  return s;
}

}  // namespace treeagree::prep
