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

#include "binding/run.h"
#include "binding/texts.h"

using namespace treeagree::binding;

namespace {

void checkInterrupt(void*) { R_CheckUserInterrupt(); }

bool interruptPending() { return R_ToplevelExec(checkInterrupt, nullptr) == FALSE; }

std::vector<std::string> strings(const Rcpp::CharacterVector& v) {
  std::vector<std::string> out;
  for (R_xlen_t i = 0; i < v.size(); ++i) {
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

Rcpp::List resultOf(const Result& r) {
  const std::size_t n = r.rows.size();
  std::vector<int64_t> index(n), languages(n), npr(n), ner(n);
  std::vector<double> gamma(n), tau(n), pGamma(n), pTau(n);
  Rcpp::CharacterVector names(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Row& row = r.rows[i];
    index[i] = row.index;
    names[i] = row.name;
    languages[i] = row.languages;
    npr[i] = row.NPR;
    ner[i] = row.NER;
    // Undefined values are NaN from the JSON's null; R's NA reads better.
    gamma[i] = std::isnan(row.GAMMA) ? NA_REAL : row.GAMMA;
    tau[i] = std::isnan(row.TAU) ? NA_REAL : row.TAU;
    pGamma[i] = std::isnan(row.pGamma) ? NA_REAL : row.pGamma;
    pTau[i] = std::isnan(row.pTau) ? NA_REAL : row.pTau;
  }
  Rcpp::DataFrame trees = Rcpp::DataFrame::create(
      Rcpp::Named("tree") = counts(index), Rcpp::Named("name") = names,
      Rcpp::Named("languages") = counts(languages), Rcpp::Named("NPR") = counts(npr),
      Rcpp::Named("NER") = counts(ner), Rcpp::Named("GAMMA") = Rcpp::wrap(gamma),
      Rcpp::Named("TAU") = Rcpp::wrap(tau), Rcpp::Named("p_GAMMA") = Rcpp::wrap(pGamma),
      Rcpp::Named("p_TAU") = Rcpp::wrap(pTau), Rcpp::Named("stringsAsFactors") = false);
  Rcpp::List out = Rcpp::List::create(
      Rcpp::Named("version") = r.version, Rcpp::Named("matrix") = r.matrix,
      Rcpp::Named("tree") = r.tree, Rcpp::Named("languages") = double(r.languages),
      Rcpp::Named("pairs") = double(r.pairs), Rcpp::Named("pairs_of_pairs") = double(r.pairsOfPairs),
      Rcpp::Named("permutations") = double(r.permutations),
      Rcpp::Named("seed") = r.seed ? Rcpp::wrap(double(*r.seed)) : R_NilValue,
      Rcpp::Named("trees") = trees);
  out["summary"] = (r.gamma && r.tau)
                       ? Rcpp::List::create(Rcpp::Named("GAMMA") = summaryOf(*r.gamma),
                                            Rcpp::Named("TAU") = summaryOf(*r.tau))
                       : Rcpp::List();
  out["null_tree"] = counts(r.nullTree);
  out["null_permutation"] = counts(r.nullPermutation);
  out["null_GAMMA"] = Rcpp::wrap(r.nullGamma);
  out["null_TAU"] = Rcpp::wrap(r.nullTau);
  return out;
}

}  // namespace

extern "C" SEXP treeagree_shortest_decimal(SEXP value) {
  BEGIN_RCPP
  return Rcpp::wrap(shortestDecimal(Rcpp::as<double>(value)));
  END_RCPP
}

extern "C" SEXP treeagree_dist_csv(SEXP names, SEXP lower) {
  BEGIN_RCPP
  const std::vector<std::string> n = strings(names);
  Rcpp::NumericVector d(lower);
  if (static_cast<std::size_t>(d.size()) != n.size() * (n.size() - 1) / 2)
    throw std::invalid_argument("the dist's size does not match its labels");
  return Rcpp::wrap(lowerTriangleCsv(n, d.begin()));
  END_RCPP
}

extern "C" SEXP treeagree_square_csv(SEXP names, SEXP matrix) {
  BEGIN_RCPP
  const std::vector<std::string> n = strings(names);
  Rcpp::NumericMatrix m(matrix);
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
  if (l.size() != static_cast<std::size_t>(p.size()) || len.size() != p.size())
    throw std::invalid_argument("the phylo's parts differ in size");
  std::vector<TreeNode> nodes;
  for (R_xlen_t i = 0; i < p.size(); ++i) nodes.push_back({long(p[i]), l[i], len[i]});
  return Rcpp::wrap(newick(nodes));
  END_RCPP
}

extern "C" SEXP treeagree_run(SEXP args, SEXP texts, SEXP names, SEXP keepNull) {
  BEGIN_RCPP
  Request request;
  request.args = strings(args);
  const std::vector<std::string> t = texts == R_NilValue ? std::vector<std::string>() : strings(texts);
  const std::vector<std::string> n = names == R_NilValue ? std::vector<std::string>() : strings(names);
  for (std::size_t i = 0; i < t.size() && i < n.size(); ++i) request.files[n[i]] = t[i];
  request.keepNull = Rcpp::as<bool>(keepNull);
  bool interrupted = false;
  const Outcome outcome = runInMemory(request, [&interrupted] {
    if (!interrupted) interrupted = interruptPending();
    return interrupted;
  });
  if (interrupted) throw Rcpp::internal::InterruptedException();
  return Rcpp::List::create(
      Rcpp::Named("status") = outcome.status, Rcpp::Named("messages") = Rcpp::wrap(outcome.messages),
      Rcpp::Named("result") = outcome.status == 0 ? SEXP(resultOf(outcome.result)) : R_NilValue);
  END_RCPP
}

static const R_CallMethodDef kCalls[] = {
    {"treeagree_shortest_decimal", (DL_FUNC)&treeagree_shortest_decimal, 1},
    {"treeagree_dist_csv", (DL_FUNC)&treeagree_dist_csv, 2},
    {"treeagree_square_csv", (DL_FUNC)&treeagree_square_csv, 2},
    {"treeagree_newick", (DL_FUNC)&treeagree_newick, 3},
    {"treeagree_run", (DL_FUNC)&treeagree_run, 4},
    {nullptr, nullptr, 0}};

extern "C" void R_init_treeagree(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, kCalls, nullptr, nullptr);
  R_useDynamicSymbols(dll, FALSE);
}
