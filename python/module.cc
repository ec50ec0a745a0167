// The Python module's native part (treeagree._treeagree): the texts of the
// host's objects and treeagree-stats run in process, with the GIL released
// while it counts and Ctrl-C checked from the polling thread with the GIL.
#include <Python.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <stdexcept>

#include "binding/file_kind.h"
#include "binding/run.h"
#include "binding/texts.h"

#ifndef TREEAGREE_VERSION
// Used when the build defines no version; version() then returns this word.
#define TREEAGREE_VERSION "unknown"
#endif

namespace py = pybind11;
using namespace treeagree::binding;

namespace {

// py::str converts as Python's str() does, so a name given as the number 1 becomes "1".
std::vector<std::string> namesOf(const py::sequence& names) {
  std::vector<std::string> out;
  for (const py::handle& name : names) out.push_back(py::str(name));
  return out;
}

std::string squareCsvOf(const py::sequence& names,
                        py::array_t<double, py::array::forcecast> values) {
  const std::vector<std::string> n = namesOf(names);
  // The dimension test comes first because shape(1) exists only for two or more dimensions.
  // pybind11 turns invalid_argument into Python's ValueError.
  if (values.ndim() != 2 || values.shape(0) != values.shape(1))
    throw std::invalid_argument("the matrix must be square");
  if (static_cast<std::size_t>(values.shape(0)) != n.size())
    throw std::invalid_argument("the matrix has " + std::to_string(values.shape(0)) +
                                " rows and " + std::to_string(n.size()) + " names");
  // A transposed or sliced array has other strides, so it is brought to contiguous row order
  // before its raw pointer is used. The steps passed on are n between rows and 1 between columns:
  // with 3 names, row 1, column 2 lies at 1 * 3 + 2 = 5.
  const auto c = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(values);
  return squareCsv(n, c.data(), n.size(), 1);
}

std::string newickOf(const std::vector<long>& parents, const std::vector<std::string>& labels,
                     const std::vector<double>& lengths) {
  // The loop below indexes all three lists by i without a bounds check, so their lengths must
  // agree first.
  if (labels.size() != parents.size() || lengths.size() != parents.size())
    throw std::invalid_argument("parents, labels and lengths differ in length");
  std::vector<TreeNode> nodes;
  for (std::size_t i = 0; i < parents.size(); ++i) nodes.push_back({parents[i], labels[i], lengths[i]});
  return newick(nodes);
}

// Without a base object the array copies the values, so it stays valid after the Result is gone.
// The int64_t overload relies on the same.
py::array_t<double> arrayOf(const std::vector<double>& values) {
  return py::array_t<double>(static_cast<py::ssize_t>(values.size()), values.data());
}
py::array_t<int64_t> arrayOf(const std::vector<int64_t>& values) {
  return py::array_t<int64_t>(static_cast<py::ssize_t>(values.size()), values.data());
}

py::dict summaryOf(const SummaryOf& s) {
  py::dict d;
  d["mean"] = s.mean;
  d["median"] = s.median;
  d["q2_5"] = s.q025;
  d["q97_5"] = s.q975;
  return d;
}

// No value becomes None, while a count of 0 stays 0. Both arms are py::object because the
// conditional needs one common type.
py::object countOf(const std::optional<int64_t>& v) {
  return v ? py::object(py::int_(*v)) : py::object(py::none());
}

// An empty tree, versus, strata or alternative becomes None, so Python callers test for None and
// not for "". Needs the GIL, as every step creates Python objects.
py::dict resultOf(const Result& r) {
  py::dict d;
  d["matrix"] = r.matrix;
  d["tree"] = r.tree.empty() ? py::object(py::none()) : py::object(py::str(r.tree));
  d["versus"] = r.versus.empty() ? py::object(py::none()) : py::object(py::str(r.versus));
  d["strata"] = r.strata.empty() ? py::object(py::none()) : py::object(py::str(r.strata));
  d["version"] = r.version;
  d["languages"] = r.languages;
  d["pairs"] = r.pairs;
  d["pairs_of_pairs"] = r.pairsOfPairs;
  d["permutations"] = r.permutations;
  // Tests whether a seed is present, not its value: seed 0 is returned as 0.
  d["seed"] = r.seed ? py::object(py::int_(*r.seed)) : py::object(py::none());
  d["alternative"] = r.alternative.empty() ? py::object(py::none()) : py::object(py::str(r.alternative));
  d["statistics"] = r.statistics;
  py::list rows;
  for (const Row& row : r.rows) {
    py::dict x;
    x["tree"] = row.index;
    x["name"] = row.name;
    x["languages"] = row.languages;
    x["NPR"] = countOf(row.NPR);
    x["NER"] = countOf(row.NER);
    for (std::size_t k = 0; k < r.statistics.size(); ++k) x[py::str(r.statistics[k])] = row.values[k];
    // A second loop keeps all values ahead of all p-values in the dict's insertion order:
    // statistics S and T give S, T, p_S, p_T.
    for (std::size_t k = 0; k < r.statistics.size(); ++k)
      x[py::str("p_" + r.statistics[k])] = row.pValues[k];
    rows.append(x);
  }
  d["rows"] = rows;
  py::dict summary, null;
  for (std::size_t k = 0; k < r.statistics.size(); ++k) {
    // summaries and nullValues may be shorter than statistics. A statistic without an entry gets
    // no key at all, so callers must look for the key and not for None.
    if (k < r.summaries.size() && r.summaries[k]) summary[py::str(r.statistics[k])] = summaryOf(*r.summaries[k]);
    if (k < r.nullValues.size()) null[py::str(r.statistics[k])] = arrayOf(r.nullValues[k]);
  }
  d["summary"] = summary;
  d["null"] = null;
  d["null_tree"] = arrayOf(r.nullTree);
  d["null_permutation"] = arrayOf(r.nullPermutation);
  py::list languages;
  for (const LanguageRow& l : r.languageRows) {
    py::dict x;
    x["tree"] = l.tree;
    x["language"] = l.language;
    x["pairs_of_pairs"] = l.pairsOfPairs;
    x["concordant"] = l.concordant;
    x["discordant"] = l.discordant;
    x["tied"] = l.tied;
    x["share"] = l.share;
    x["tied_share"] = l.tiedShare;
    languages.append(x);
  }
  d["language_rows"] = languages;
  py::list classes;
  for (const CorrelogramRow& c : r.correlogram) {
    py::dict x;
    x["tree"] = c.tree;
    x["from"] = c.from;
    x["to"] = c.to;
    x["class_index"] = c.middle;
    x["pairs"] = c.pairs;
    x["tested"] = c.tested;
    // The values here are indexed by correlogramStatistics, a list separate from r.statistics; the
    // two must not be mixed.
    for (std::size_t k = 0; k < r.correlogramStatistics.size(); ++k) {
      const std::string& statistic = r.correlogramStatistics[k];
      x[py::str(statistic)] = c.values[k];
      x[py::str("p_" + statistic)] = c.pValues[k];
      x[py::str("p_holm_" + statistic)] = c.pHolm[k];
    }
    classes.append(x);
  }
  d["correlogram"] = classes;
  d["correlogram_statistics"] = r.correlogramStatistics;
  return d;
}

// Runs with the GIL released. The run polls `cancelled` on this thread;
// each poll takes the GIL back for PyErr_CheckSignals, which runs the
// interpreter's SIGINT handler (KeyboardInterrupt) or any other handler the
// user installed, and keeps the exception it raises for after the run.
py::tuple run(const std::vector<std::string>& args, const std::map<std::string, std::string>& files,
              bool keepNull, bool keepLanguages) {
  // Filled by position: the two flags are both bool, so swapping them would compile without a
  // word.
  Request request{args, files, keepNull, keepLanguages};
  bool raised = false;
  Outcome outcome;
  // Declared outside the block below, since the exception is fetched while the run goes on and
  // restored only after it.
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  {
    // The block's end takes the GIL back, also when the run throws, before any Python object is
    // touched again. The arguments are already C++ copies, so the run can read them without it.
    py::gil_scoped_release release;
    outcome = runInMemory(request, [&] {
      // After the first exception each poll answers at once: another fetch would overwrite the
      // three pointers and lose the references they own.
      if (raised) return true;
      py::gil_scoped_acquire acquire;
      if (PyErr_CheckSignals() != 0) {
        // Fetching clears Python's error indicator and hands over the references; PyErr_Restore
        // below gives them back.
        PyErr_Fetch(&type, &value, &traceback);
        raised = true;
      }
      return raised;
    });
  }
  if (raised) {
    // error_already_set picks up the restored exception, so the caller sees the handler's own one.
    // This holds even if the run managed to finish: its outcome is dropped.
    PyErr_Restore(type, value, traceback);
    throw py::error_already_set();
  }
  py::object result = py::none();
  // Any other status returns None as the result, and the caller has the status and messages to go
  // by.
  if (outcome.status == 0) result = resultOf(outcome.result);
  return py::make_tuple(outcome.status, outcome.messages, result);
}

}  // namespace

PYBIND11_MODULE(_treeagree, m) {
  m.doc() = "treeagree-stats in process: texts of the host's objects and the run";
  m.def("version", [] { return std::string(TREEAGREE_VERSION); });
  m.def("shortest_decimal", &shortestDecimal, "The shortest decimal that reads back as the double.");
  m.def("square_csv", &squareCsvOf, py::arg("names"), py::arg("values"));
  m.def("newick", &newickOf, py::arg("parents"), py::arg("labels"), py::arg("lengths"));
  m.def("strata_text", &strataText, py::arg("languages"), py::arg("groups"));
  m.def("holds_matrix", &holdsMatrix, py::arg("path"),
        "Whether the file is a matrix rather than a tree file, as the readers tell them.");
  // The GIL is released inside run and not by a call_guard here, because building the result needs
  // it.
  m.def("run", &run, py::arg("args"), py::arg("files"), py::arg("keep_null") = true,
        py::arg("keep_languages") = false);
}
