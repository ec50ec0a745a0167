// The three forms of the result: a table for reading, TSV and JSON for
// scripts. Rows are written as the trees are done, so a run over many trees
// holds none of them.
#ifndef TREEAGREE_TOOLS_STATS_OUTPUT_H_
#define TREEAGREE_TOOLS_STATS_OUTPUT_H_

#include <cstdint>
#include <optional>
#include <string>

#include "statistics.h"

namespace treeagree::stats {

enum class Format { kTable, kTsv, kJson };

struct RunHeader {
  std::string matrix;  // the file names, or the stream's
  std::string tree;
  uint64_t languages = 0;
  uint64_t pairs = 0;
  uint64_t permutations = 0;
  uint64_t seed = 0;
  Alternative alternative = Alternative::kGreater;
};

struct TreeRow {
  std::size_t index = 0;
  std::string name;
  Agreement observed;
  std::optional<double> pGamma, pTau;  // with permutations
};

struct RunSummary {
  std::size_t trees = 0;
  Summary gamma, tau;
};

class OutputWriter {
 public:
  OutputWriter(Format format, RunHeader header) : format_(format), header_(std::move(header)) {}
  std::string begin() const;
  std::string row(const TreeRow& row);
  // The end; the summary is shown for more than one tree.
  std::string end(const RunSummary& summary) const;

 private:
  Format format_;
  RunHeader header_;
  bool firstRow_ = true;
};

// Shortest text that reads back as the same float (or double).
std::string shortest(float value);
std::string shortest(double value);
// Four decimals, halfway cases away from zero, as treeagree's report rounds.
std::string fourDecimals(double value);
std::string alternativeName(Alternative alternative);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_OUTPUT_H_
