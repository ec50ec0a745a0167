// The R package's native part: the texts of R's objects and
// treeagree-stats run in process. Esc / Ctrl-C is checked through the
// run's cancellation check (R_CheckUserInterrupt inside R_ToplevelExec, so
// R never jumps over the C++ frames); a cancelled run then raises R's
// interrupt.
#include <Rcpp.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "binding/file_kind.h"
#include "binding/run.h"
#include "binding/texts.h"
#include "platform/platform.h"

using namespace treeagree::binding;

namespace {

// R_CheckUserInterrupt leaves by a long jump when an interrupt is pending. This frame holds no C++
// objects, so no destructor is skipped.
void checkInterrupt(void*) { R_CheckUserInterrupt(); }

// R_ToplevelExec returns FALSE when the callback jumped out instead of returning. The check uses
// up the interrupt, so a caller must remember a true answer.
bool interruptPending() { return R_ToplevelExec(checkInterrupt, nullptr) == FALSE; }

std::vector<std::string> strings(const Rcpp::CharacterVector& v) {
  std::vector<std::string> out;
  for (R_xlen_t i = 0; i < v.size(); ++i) {
    // Tested before the conversion, which would turn NA into the ordinary text "NA". Arguments,
    // file texts and groups also pass through here and get the same message.
    if (Rcpp::CharacterVector::is_na(v[i])) throw std::invalid_argument("a name is NA");
    out.push_back(Rcpp::as<std::string>(v[i]));
  }
  return out;
}

Rcpp::List summaryOf(const SummaryOf& s) {
  return Rcpp::List::create(Rcpp::Named("mean") = s.mean, Rcpp::Named("median") = s.median,
                            Rcpp::Named("q2.5") = s.q025, Rcpp::Named("q97.5") = s.q975);
}

// Counts as doubles: they reach 2^53 exactly, where R's integers stop at
// 2^31.
Rcpp::NumericVector counts(const std::vector<int64_t>& v) {
  return Rcpp::NumericVector(v.begin(), v.end());
}

// R tells NaN from NA: is.nan() is false for NA. Infinite values pass through unchanged.
double naOf(double v) { return std::isnan(v) ? NA_REAL : v; }

// npr selects the column: NPR when true, NER when false. A missing count becomes NA, while 0 stays
// 0.
Rcpp::NumericVector optionalCounts(const std::vector<Row>& rows, bool npr) {
  Rcpp::NumericVector out(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::optional<int64_t>& v = npr ? rows[i].NPR : rows[i].NER;
    out[i] = v ? double(*v) : NA_REAL;
  }
  return out;
}

// --languages as the columns of a data.frame, worst first.
Rcpp::List languagesOf(const std::vector<LanguageRow>& rows) {
  // The rows keep the order the run gave them; nothing is sorted here.
  const std::size_t n = rows.size();
  Rcpp::CharacterVector language(n);
  Rcpp::NumericVector tree(n), pairsOfPairs(n), concordant(n), discordant(n), tied(n), share(n), tiedShare(n);
  for (std::size_t i = 0; i < n; ++i) {
    tree[i] = double(rows[i].tree);
    language[i] = rows[i].language;
    pairsOfPairs[i] = double(rows[i].pairsOfPairs);
    concordant[i] = double(rows[i].concordant);
    discordant[i] = double(rows[i].discordant);
    tied[i] = double(rows[i].tied);
    share[i] = naOf(rows[i].share);
    tiedShare[i] = naOf(rows[i].tiedShare);
  }
  return Rcpp::List::create(Rcpp::Named("tree") = tree, Rcpp::Named("language") = language,
                            Rcpp::Named("pairs_of_pairs") = pairsOfPairs,
                            Rcpp::Named("concordant") = concordant,
                            Rcpp::Named("discordant") = discordant, Rcpp::Named("tied") = tied,
                            Rcpp::Named("share") = share, Rcpp::Named("tied_share") = tiedShare);
}

// --correlogram K as the columns of a data.frame, one row a tree and class.
Rcpp::List correlogramOf(const Result& r) {
  const std::size_t n = r.correlogram.size();
  Rcpp::NumericVector tree(n), from(n), to(n), middle(n), pairs(n);
  Rcpp::LogicalVector tested(n);
  for (std::size_t i = 0; i < n; ++i) {
    tree[i] = double(r.correlogram[i].tree);
    from[i] = r.correlogram[i].from;
    to[i] = r.correlogram[i].to;
    middle[i] = r.correlogram[i].middle;
    pairs[i] = double(r.correlogram[i].pairs);
    tested[i] = r.correlogram[i].tested;
  }
  Rcpp::List out = Rcpp::List::create(Rcpp::Named("tree") = tree, Rcpp::Named("from") = from, Rcpp::Named("to") = to,
                                      Rcpp::Named("class_index") = middle,
                                      Rcpp::Named("pairs") = pairs, Rcpp::Named("tested") = tested);
  // The number of columns depends on the statistics, so they are appended by name: assigning to a
  // name the list lacks adds an element. Statistic S gives S, p_S and p_holm_S.
  for (std::size_t k = 0; k < r.correlogramStatistics.size(); ++k) {
    // New vectors for each statistic: the list keeps a reference to the R object, not a copy, so
    // reusing one vector would make the columns show the last statistic's numbers.
    Rcpp::NumericVector value(n), p(n), holm(n);
    for (std::size_t i = 0; i < n; ++i) {
      value[i] = naOf(r.correlogram[i].values[k]);
      p[i] = naOf(r.correlogram[i].pValues[k]);
      holm[i] = naOf(r.correlogram[i].pHolm[k]);
    }
    const std::string& statistic = r.correlogramStatistics[k];
    out[statistic] = value;
    out["p_" + statistic] = p;
    out["p_holm_" + statistic] = holm;
  }
  return out;
}

Rcpp::List resultOf(const Result& r) {
  const std::size_t n = r.rows.size();
  std::vector<int64_t> index(n), languages(n);
  Rcpp::CharacterVector names(n);
  for (std::size_t i = 0; i < n; ++i) {
    index[i] = r.rows[i].index;
    names[i] = r.rows[i].name;
    languages[i] = r.rows[i].languages;
  }
  // One column a statistic, then one a p-value; undefined values are NaN
  // in the JSON's null, NA here.
  Rcpp::List columns = Rcpp::List::create(
      Rcpp::Named("tree") = counts(index), Rcpp::Named("name") = names,
      Rcpp::Named("languages") = counts(languages), Rcpp::Named("NPR") = optionalCounts(r.rows, true),
      Rcpp::Named("NER") = optionalCounts(r.rows, false));
  // Two passes put the values before the p-values, the column order of the Python rows: S, T, p_S,
  // p_T.
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t k = 0; k < r.statistics.size(); ++k) {
      // Allocated anew for each column, as the list shares the vector it is given.
      Rcpp::NumericVector v(n);
      for (std::size_t i = 0; i < n; ++i)
        v[i] = naOf(pass == 0 ? r.rows[i].values[k] : r.rows[i].pValues[k]);
      columns[(pass == 0 ? "" : "p_") + r.statistics[k]] = v;
    }
  }
  Rcpp::List summary, null;
  for (std::size_t k = 0; k < r.statistics.size(); ++k) {
    // As in Python, a statistic without a summary or null values gets no element, so looking it up
    // with $ gives NULL.
    if (k < r.summaries.size() && r.summaries[k]) summary[r.statistics[k]] = summaryOf(*r.summaries[k]);
    if (k < r.nullValues.size()) null[r.statistics[k]] = Rcpp::wrap(r.nullValues[k]);
  }
  // Unset texts such as tree and versus stay "" here, where the Python module gives None. A
  // missing seed becomes NULL.
  Rcpp::List out = Rcpp::List::create(
      Rcpp::Named("version") = r.version, Rcpp::Named("matrix") = r.matrix,
      Rcpp::Named("tree") = r.tree, Rcpp::Named("versus") = r.versus,
      Rcpp::Named("languages") = double(r.languages), Rcpp::Named("pairs") = double(r.pairs),
      Rcpp::Named("pairs_of_pairs") = double(r.pairsOfPairs),
      Rcpp::Named("permutations") = double(r.permutations),
      Rcpp::Named("seed") = r.seed ? Rcpp::wrap(double(*r.seed)) : R_NilValue);
  out["statistics"] = Rcpp::wrap(r.statistics);
  out["trees"] = columns;
  out["summary"] = summary;
  out["null_tree"] = counts(r.nullTree);
  out["null_permutation"] = counts(r.nullPermutation);
  out["null"] = null;
  out["strata"] = r.strata;
  // Both tables are left out when they have no rows; the Python module returns empty lists
  // instead.
  if (!r.languageRows.empty()) out["languages_table"] = languagesOf(r.languageRows);
  if (!r.correlogram.empty()) out["correlogram"] = correlogramOf(r);
  return out;
}

}  // namespace

// treeagree's own reader runs on the platform the run installs for it
// (runOnPlatform). Inside R there are no process streams of the tool's own
// to fall back on: the POSIX platform, which would read R's standard input
// and end R's process, is left out of the package, and a run without a
// platform is the binding's fault, raised as an R error.
treeagree::Platform& treeagree::processPlatform() {
  throw std::logic_error("treeagree: a run without a platform of its own");
}

// The entry points called by .Call take and return SEXP with C linkage. BEGIN_RCPP and END_RCPP
// catch C++ exceptions and raise them as R errors once the C++ objects are destroyed, so the
// checks below can simply throw.
extern "C" SEXP treeagree_shortest_decimal(SEXP value) {
  BEGIN_RCPP
  return Rcpp::wrap(shortestDecimal(Rcpp::as<double>(value)));
  END_RCPP
}

extern "C" SEXP treeagree_dist_csv(SEXP names, SEXP lower) {
  BEGIN_RCPP
  const std::vector<std::string> n = strings(names);
  // A vector of doubles is wrapped without a copy, so writing to d would change the caller's
  // object.
  Rcpp::NumericVector d(lower);
  // n names need n(n - 1) / 2 distances: 4 names need 6. With no names the product is 0 despite
  // the unsigned wrap of n - 1, so an empty dist passes.
  if (static_cast<std::size_t>(d.size()) != n.size() * (n.size() - 1) / 2)
    throw std::invalid_argument("the dist's size does not match its labels");
  return Rcpp::wrap(lowerTriangleCsv(n, d.begin()));
  END_RCPP
}

extern "C" SEXP treeagree_square_csv(SEXP names, SEXP matrix) {
  BEGIN_RCPP
  const std::vector<std::string> n = strings(names);
  Rcpp::NumericMatrix m(matrix);
  // Both tests are needed, as the reads go through a bare pointer. The steps are the reverse of
  // the Python module's, 1 between rows and n between columns: with 3 names, row 1, column 2 lies
  // at 1 + 2 * 3 = 7.
  if (static_cast<std::size_t>(m.nrow()) != n.size() || m.ncol() != m.nrow())
    throw std::invalid_argument("the matrix's size does not match its names");
  // R holds a matrix column by column.
  return Rcpp::wrap(squareCsv(n, m.begin(), 1, n.size()));
  END_RCPP
}

extern "C" SEXP treeagree_newick(SEXP parent, SEXP label, SEXP length) {
  BEGIN_RCPP
  Rcpp::IntegerVector p(parent);
  const std::vector<std::string> l = strings(label);
  Rcpp::NumericVector len(length);
  // l[i] has no bounds check, so the three parts must have one entry for each node.
  if (l.size() != static_cast<std::size_t>(p.size()) || len.size() != p.size())
    throw std::invalid_argument("the phylo's parts differ in size");
  std::vector<TreeNode> nodes;
  // Parent indices go through as given, with no shift between R's counting from 1 and C++'s from
  // 0.
  for (R_xlen_t i = 0; i < p.size(); ++i) nodes.push_back({long(p[i]), l[i], len[i]});
  return Rcpp::wrap(newick(nodes));
  END_RCPP
}

extern "C" SEXP treeagree_strata_text(SEXP languages, SEXP groups) {
  BEGIN_RCPP
  return Rcpp::wrap(strataText(strings(languages), strings(groups)));
  END_RCPP
}

// The conversion accepts one string only; a longer vector raises an R error.
extern "C" SEXP treeagree_holds_matrix(SEXP path) {
  BEGIN_RCPP
  return Rcpp::wrap(holdsMatrix(Rcpp::as<std::string>(path)));
  END_RCPP
}

extern "C" SEXP treeagree_run(SEXP args, SEXP texts, SEXP names, SEXP keepNull,
                              SEXP keepLanguages) {
  BEGIN_RCPP
  Request request;
  request.args = strings(args);
  // NULL stands for no texts, so a run whose arguments name files on disk needs neither vector.
  const std::vector<std::string> t = texts == R_NilValue ? std::vector<std::string>() : strings(texts);
  const std::vector<std::string> n = names == R_NilValue ? std::vector<std::string>() : strings(names);
  // Texts and names pair up by position, and the shorter vector sets the number of files. When a
  // name occurs twice, the later text replaces the earlier.
  for (std::size_t i = 0; i < t.size() && i < n.size(); ++i) request.files[n[i]] = t[i];
  request.keepNull = Rcpp::as<bool>(keepNull);
  request.keepLanguages = Rcpp::as<bool>(keepLanguages);
  bool interrupted = false;
  const Outcome outcome = runInMemory(request, [&interrupted] {
    // Once set, the flag stays set: the check has used up the interrupt, and asking again would
    // answer false and let the run go on. R's API belongs to R's main thread, so this needs the
    // polls to come on the calling thread.
    if (!interrupted) interrupted = interruptPending();
    return interrupted;
  });
  // Thrown only after runInMemory has returned, so its frames are gone; END_RCPP turns it into R's
  // interrupt.
  if (interrupted) throw Rcpp::internal::InterruptedException();
  return Rcpp::List::create(
      Rcpp::Named("status") = outcome.status, Rcpp::Named("messages") = Rcpp::wrap(outcome.messages),
      Rcpp::Named("result") = outcome.status == 0 ? SEXP(resultOf(outcome.result)) : R_NilValue);
  END_RCPP
}

// The number is the count of SEXP parameters, which .Call checks against the call, so it must
// change with the function's signature. The null row ends the table.
static const R_CallMethodDef kCalls[] = {
    {"treeagree_shortest_decimal", (DL_FUNC)&treeagree_shortest_decimal, 1},
    {"treeagree_dist_csv", (DL_FUNC)&treeagree_dist_csv, 2},
    {"treeagree_square_csv", (DL_FUNC)&treeagree_square_csv, 2},
    {"treeagree_newick", (DL_FUNC)&treeagree_newick, 3},
    {"treeagree_strata_text", (DL_FUNC)&treeagree_strata_text, 2},
    {"treeagree_holds_matrix", (DL_FUNC)&treeagree_holds_matrix, 1},
    {"treeagree_run", (DL_FUNC)&treeagree_run, 5},
    {nullptr, nullptr, 0}};

// R calls this by its name, R_init_ and the package's, when it loads the library. With dynamic
// symbols off, .Call finds only what kCalls lists, so a new entry point needs a row there.
extern "C" void R_init_treeagree(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, kCalls, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
