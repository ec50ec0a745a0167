// treeagree-stats run in process for a binding: the host's objects as
// in-memory files beside the files it names, the document (JSON) and the
// --null table taken in memory and read into numbers, the messages
// returned for the host to raise as its errors and warnings.
//
//   binding::Request run;
//   run.files["x"] = binding::lowerTriangleCsv(names, d);   // an R dist
//   run.args = {"--matrix", "x", "--tree", "tree.nwk", "-p", "999"};
//   binding::Outcome outcome = binding::runInMemory(run, [] { return interrupted(); });
//   if (outcome.status == 0) use(outcome.result);           // else outcome.messages
#ifndef TREEAGREE_LIB_BINDING_RUN_H_
#define TREEAGREE_LIB_BINDING_RUN_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace treeagree::binding {

struct Request {
  // treeagree-stats' options, without --format and --null, which the run
  // sets itself.
  std::vector<std::string> args;
  // Files held in memory by the names `args` gives them; every other name
  // is a file of the system.
  std::map<std::string, std::string> files;
  // Whether to keep every permutation's GAMMA and TAU (--null).
  bool keepNull = true;
  // Whether to take each language's share of the disagreement (--languages).
  bool keepLanguages = false;
};

// One tree's row, as the JSON document gives it: NPR and NER (with the
// statistics of treeagree), and each statistic and its p-value in the order
// of Result::statistics; NaN where a statistic is undefined (GAMMA with no
// pair of pairs untied) or not computed (p-values without permutations).
struct Row {
  int64_t index = 0;
  std::string name;
  int64_t languages = 0;
  std::optional<int64_t> NPR, NER;
  std::vector<double> values, pValues;
};

struct SummaryOf {
  double mean = 0, median = 0, q025 = 0, q975 = 0;
};

// One tree's line for one language of --languages: the tree's index, the
// language's pairs of pairs and how many of them agree, disagree and are
// tied; its shares of the tree's discordant and tied pairs of pairs (NaN
// where the tree has none).
struct LanguageRow {
  int64_t tree = 0;
  std::string language;
  int64_t pairsOfPairs = 0, concordant = 0, discordant = 0, tied = 0;
  double share = 0, tiedShare = 0;
};

// One distance class of --correlogram K: the tree it is of (its number in
// the file), its bounds and middle, its pairs, whether it was tested, and
// each statistic of Result::correlogramStatistics with its p-value and
// Holm's correction (NaN where there is none).
struct CorrelogramRow {
  int64_t tree = 0;
  double from = 0, to = 0, middle = 0;
  int64_t pairs = 0;
  bool tested = false;
  std::vector<double> values, pValues, pHolm;
};

struct Result {
  std::string program, version, matrix, tree, versus, strata;
  int64_t languages = 0, pairs = 0, pairsOfPairs = 0, permutations = 0;
  std::optional<uint64_t> seed;
  std::string alternative;  // empty without permutations
  // The statistics' column names (GAMMA, TAU, TAU_B, SPEARMAN, PEARSON), in
  // the document's order.
  std::vector<std::string> statistics;
  std::vector<Row> rows;
  // Over the trees, one a statistic (absent with no summary).
  std::vector<std::optional<SummaryOf>> summaries;
  // The --null table: tree number, permutation number and one column a
  // statistic. GAMMA and TAU are single precision (their shortest texts are
  // read as floats and widened exactly, as the document gives them); the
  // other statistics are doubles.
  std::vector<int64_t> nullTree, nullPermutation;
  std::vector<std::vector<double>> nullValues;
  // With Request::keepLanguages, worst first.
  std::vector<LanguageRow> languageRows;
  // With --correlogram K: K classes a tree, tree by tree.
  std::vector<std::string> correlogramStatistics;
  std::vector<CorrelogramRow> correlogram;
};

struct Outcome {
  int status = 0;  // treeagree-stats' exit status; 130 when cancelled
  // What the tool wrote to standard error, one message a line: the
  // reasons of a failure, or warnings of a run that succeeded.
  std::vector<std::string> messages;
  Result result;  // when status is 0
};

// Runs treeagree-stats on `run`; `cancelled` is polled on the calling
// thread (about every 20 ms while counting) and stops the run when true.
Outcome runInMemory(const Request& run, const std::function<bool()>& cancelled);

// The result read from the JSON document and the --null table (for tests
// of the reading alone).
Result readResult(const std::string& json, const std::string& nullTable);

}  // namespace treeagree::binding

#endif  // TREEAGREE_LIB_BINDING_RUN_H_
