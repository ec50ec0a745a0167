// The three forms of the result: a table for reading, TSV and JSON for
// scripts. Table and TSV rows are written as the trees are done, each a
// whole line, so a run over many trees holds none of them and a run that
// stops leaves the rows before it complete. A JSON document is one value:
// its rows are held (some hundred bytes a tree, and some hundred a class
// of a tree's correlogram) and the document written whole at the end, so a
// run that stops writes none of it. The table's correlograms come after its
// rows, and are held until then as text.
//
// Every run writes the same columns and keys: p-values without
// permutations, and statistics that are undefined (see Agreement), are
// "NA" in TSV, null in JSON and "-" in the table.
#ifndef TREEAGREE_TOOLS_STATS_OUTPUT_H_
#define TREEAGREE_TOOLS_STATS_OUTPUT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "correlogram.h"
#include "disagreement.h"
#include "methods.h"
#include "statistics.h"

namespace treeagree::stats {

enum class Format { kTable, kTsv, kJson };

struct RunHeader {
  std::string matrix;  // the file names, or the stream's
  std::string tree;  // or the second matrix's (versus)
  bool versus = false;
  std::string control;  // the control matrix's name (--control), or empty
  std::string strata;   // the strata file's name (--strata), or empty
  uint64_t languages = 0;
  uint64_t pairs = 0;
  uint64_t permutations = 0;
  uint64_t seed = 0;
  Alternative alternative = Alternative::kGreater;
  // Trees may use fewer languages than the matrix (--prune per tree): the
  // table then shows each row's number.
  bool languagesPerTree = false;
  // The statistics, in their order (--method): a column each, then a
  // p-value column each.
  std::vector<Method> methods = {Method::kGamma, Method::kTauA};
  // With --correlogram K: K, and the methods of its classes (tau-b,
  // Spearman, Pearson, in the order of `methods`). TSV then gives a row a
  // tree and class: the tree's columns, then the class's.
  uint32_t correlogram = 0;
  std::vector<Method> correlogramMethods;
  // With --languages: each tree's row holds its counts by language
  // (JSON "by_language").
  bool byLanguage = false;
};

struct TreeRow {
  std::size_t index = 0;  // in the file
  std::string name;
  uint64_t languages = 0;  // the languages the tree was compared over
  Agreement observed;
  std::optional<double> pGamma, pTau;  // with permutations
  // The methods of the exact values, in the order of the header's methods:
  // each value (NaN undefined) and its p-value.
  std::vector<double> exact;
  std::vector<std::optional<double>> pExact;
  // Its correlogram's classes (--correlogram), per method of the header's
  // correlogramMethods.
  std::vector<CorrelogramClass> correlogram;
  // Its counts by language (--languages), worst first, and their names.
  std::vector<LanguageAgreement> byLanguage;
  std::vector<std::string> languageNames;
};

class OutputWriter {
 public:
  OutputWriter(Format format, RunHeader header);
  // What to write before the first row, for one row, and at the end (the
  // summary over the trees: shown in the table for more than one tree,
  // always in JSON). The writer keeps each tree's GAMMA and TAU for it.
  std::string begin();
  std::string row(const TreeRow& row);
  std::string end();

 private:
  Format format_;
  RunHeader header_;
  std::size_t countWidth_;  // of the NPR and NER columns
  std::string json_;        // the JSON document so far
  std::size_t trees_ = 0;
  std::vector<std::vector<double>> defined_;  // per method, the defined values
  // The table's correlograms, a block a tree, written before the summary.
  std::string correlograms_;
};

// The --languages file: a header, then a row a tree and language, each
// tree's languages worst first and the trees in their order (tree, as in
// the results; language, pairs_of_pairs, concordant, discordant, tied,
// share of the discordant pairs of pairs, share of the tied ones; NA where
// the total is 0).
std::string languagesTsvHeader();
std::string languagesTsv(const TreeRow& row);

// What the --null file holds before its rows: a comment line with the
// program, the seed and the alternative ("NA" for both without
// permutations), then the columns (tree, permutation, one a method). The
// readers of such tables skip the comment where told to: R's read.table
// (by default) and read.delim(comment.char = "#"), pandas'
// read_csv(comment = "#").
std::string nullFileHead(const RunHeader& header);

// Shortest text that reads back as the same float (or double).
std::string shortest(float value);
std::string shortest(double value);
// Four decimals, halfway cases away from zero, as treeagree's report rounds.
std::string fourDecimals(double value);
std::string alternativeName(Alternative alternative);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_OUTPUT_H_
