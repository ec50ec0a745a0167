#include "output.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <tuple>
#include <nlohmann/json.hpp>

#ifndef TREEAGREE_VERSION
#define TREEAGREE_VERSION "unknown"
#endif

namespace treeagree::stats {
namespace {

using nlohmann::ordered_json;

// A tree's name or a file's comes from the user's bytes, which need not be
// UTF-8 (a Latin-1 NEXUS file); JSON text must be, so a byte that is not
// valid UTF-8 is written as U+FFFD rather than stopping the run.
std::string dumped(const ordered_json& j) {
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

// Right-aligned in `width` columns, and never touching the column before:
// a text as wide as the column or wider (a p-value of 1/100001 as
// 9.99990e-06) gets a blank before it all the same.
std::string padLeft(const std::string& s, std::size_t width) {
  return s.size() >= width ? " " + s : std::string(width - s.size(), ' ') + s;
}
std::string padRight(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// A p-value with as many decimals as (P + 1) needs, so 1/1000 shows 0.001.
std::string pText(double p) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.6g", p);
  return buffer;
}

template <typename Number>
std::string shortestText(Number value) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

}  // namespace

std::string shortest(float value) { return shortestText(value); }
std::string shortest(double value) { return shortestText(value); }

std::string fourDecimals(double value) {
  // A float times 10^4 is exact in double (24 + 14 bits), so the rounding
  // below sees the float's exact value.
  const double scaled = std::round(value * 10000.0);
  // Past 2^64 units (or not a number) the integer conversion below would be
  // undefined: such a value is no statistic of a count, but the table still
  // shows what it holds.
  if (!(std::fabs(scaled) < 0x1p64)) {
    char wide[400];
    std::snprintf(wide, sizeof wide, "%.4f", value);
    return wide;
  }
  const bool negative = scaled < 0 || (scaled == 0 && std::signbit(value) && value != 0);
  const auto units = static_cast<uint64_t>(std::fabs(scaled));
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%s%llu.%04llu", negative && units != 0 ? "-" : "",
                static_cast<unsigned long long>(units / 10000),
                static_cast<unsigned long long>(units % 10000));
  return buffer;
}

std::string alternativeName(Alternative alternative) {
  switch (alternative) {
    case Alternative::kGreater:
      return "greater";
    case Alternative::kLess:
      return "less";
    case Alternative::kTwoSided:
      return "two-sided";
  }
  return "";
}

OutputWriter::OutputWriter(Format format, RunHeader header)
    : format_(format), header_(std::move(header)) {
  // Wide enough for the largest count a run can give, and one blank more,
  // so that neighbouring columns never touch (5000 languages give counts
  // of 14 digits).
  countWidth_ = std::max<std::size_t>(13, std::to_string(pairCount(header_.pairs)).size()) + 1;
  defined_.resize(header_.methods.size());
}

namespace {

// A value for the table: four decimals, "-" when undefined.
std::string tableValue(bool defined, double value) {
  return defined ? fourDecimals(value) : "-";
}
// For TSV: the shortest text that reads back as the float (GAMMA, TAU) or
// the double (the other methods), "NA" when undefined (as R's read.delim
// reads a missing value).
std::string tsvValue(bool defined, float value) { return defined ? shortest(value) : "NA"; }
std::string tsvValue(bool defined, double value) { return defined ? shortest(value) : "NA"; }

// For JSON: the float's exact value as a double, which a JSON reader reads
// back exactly (and as the same float), so that one tree's GAMMA compares
// equal with the mean and median of a summary over that tree alone; null
// when undefined.
ordered_json jsonValue(bool defined, double value) {
  return defined ? ordered_json(value) : ordered_json(nullptr);
}

// One method's cell of a row.
struct Cell {
  bool defined = false;
  double value = 0;
  bool single = false;  // a float (GAMMA, TAU), written as one
  std::optional<double> p;
};

std::vector<Cell> cellsOf(const std::vector<Method>& methods, const TreeRow& r) {
  std::vector<Cell> cells;
  std::size_t exact = 0;
  for (Method m : methods) {
    Cell c;
    if (m == Method::kGamma) {
      c = {r.observed.gammaDefined(), r.observed.GAMMA, true, r.pGamma};
    } else if (m == Method::kTauA) {
      c = {r.observed.tauDefined(), r.observed.TAU, true, r.pTau};
    } else {
      const double v = exact < r.exact.size() ? r.exact[exact] : NAN;
      c = {!std::isnan(v), v, false,
           exact < r.pExact.size() ? r.pExact[exact] : std::optional<double>{}};
      ++exact;
    }
    if (!c.defined) c.p.reset();
    cells.push_back(c);
  }
  return cells;
}

// The widths of a method's value and p-value columns in the table.
std::size_t valueWidth(Method m) {
  return std::max<std::size_t>(9, methodColumn(m).size() + 2);
}
std::size_t pWidth(Method m) { return std::max<std::size_t>(10, methodColumn(m).size() + 4); }

// A tree's correlogram in the table: a heading, then a line a class.
std::string correlogramTable(const std::vector<CorrelogramClass>& classes,
                             const std::vector<Method>& methods, std::size_t index) {
  std::string out = "\ncorrelogram of tree " + std::to_string(index) + " (" +
                    std::to_string(classes.size()) + " classes of its distances)\n" +
                    padLeft("class", 6) + padLeft("from", 12) + padLeft("to", 12) +
                    padLeft("pairs", 10);
  for (Method m : methods) {
    const std::string c(methodColumn(m));
    out += padLeft(c, valueWidth(m)) + padLeft("p(" + c + ")", pWidth(m)) + padLeft("holm", 10);
  }
  out += "\n";
  for (std::size_t k = 0; k < classes.size(); ++k) {
    const CorrelogramClass& c = classes[k];
    out += padLeft(std::to_string(k + 1), 6) + padLeft(pText(c.from), 12) +
           padLeft(pText(c.to), 12) + padLeft(std::to_string(c.pairs), 10);
    for (std::size_t m = 0; m < methods.size(); ++m) {
      out += padLeft(tableValue(!std::isnan(c.value[m]), c.value[m]), valueWidth(methods[m])) +
             padLeft(c.p[m] ? pText(*c.p[m]) : "-", pWidth(methods[m])) +
             padLeft(c.pHolm[m] ? pText(*c.pHolm[m]) : "-", 10);
    }
    out += "\n";
  }
  return out;
}

std::string tsvValue(const std::optional<double>& p) { return p ? shortest(*p) : "NA"; }

// A tree's TSV rows with --correlogram: its own columns (`tree`, without
// the line's end) again on the line of each class, then the class's.
std::string correlogramTsv(const std::vector<CorrelogramClass>& classes,
                           const std::vector<Method>& methods, const std::string& tree) {
  std::string out;
  for (std::size_t k = 0; k < classes.size(); ++k) {
    const CorrelogramClass& c = classes[k];
    out += tree + "\t" + std::to_string(k + 1) + "\t" + shortest(c.from) + "\t" +
           shortest(c.to) + "\t" + shortest(c.middle) + "\t" + std::to_string(c.pairs) + "\t" +
           (c.tested ? "TRUE" : "FALSE");
    for (std::size_t m = 0; m < methods.size(); ++m) {
      for (const std::string& cell : {tsvValue(!std::isnan(c.value[m]), c.value[m]),
                                      tsvValue(c.p[m]), tsvValue(c.pHolm[m])}) {
        out += '\t';
        out += cell;
      }
    }
    out += "\n";
  }
  return out;
}

// A tree's correlogram in its JSON row: an object a class.
ordered_json correlogramJson(const std::vector<CorrelogramClass>& classes,
                             const std::vector<Method>& methods) {
  ordered_json list = ordered_json::array();
  for (const CorrelogramClass& c : classes) {
    ordered_json j;
    j["from"] = c.from;
    j["to"] = c.to;
    j["class_index"] = c.middle;
    j["pairs"] = c.pairs;
    j["tested"] = c.tested;
    for (std::size_t m = 0; m < methods.size(); ++m) {
      const std::string name(methodColumn(methods[m]));
      j[name] = jsonValue(!std::isnan(c.value[m]), c.value[m]);
      j["p_" + name] = jsonValue(c.p[m].has_value(), c.p[m].value_or(0));
      j["p_holm_" + name] = jsonValue(c.pHolm[m].has_value(), c.pHolm[m].value_or(0));
    }
    list.push_back(j);
  }
  return list;
}

}  // namespace

std::string OutputWriter::begin() {
  const RunHeader& h = header_;
  const uint64_t pairsOfPairs = pairCount(h.pairs);
  const bool permuted = h.permutations > 0;
  const bool counts = std::any_of(h.methods.begin(), h.methods.end(), countsMethod);
  switch (format_) {
    case Format::kTable: {
      std::string out = "treeagree-stats " TREEAGREE_VERSION "\n";
      out += "matrix        " + h.matrix + "\n";
      out += (h.versus ? "versus        " : "tree          ") + h.tree + "\n";
      if (!h.control.empty()) out += "control       " + h.control + " (partial correlations)\n";
      out += std::string("languages     ") + std::to_string(h.languages) + " (" +
             std::to_string(h.pairs) + " pairs, " + std::to_string(pairsOfPairs) +
             " pairs of pairs)" + (h.languagesPerTree ? ", fewer where a tree lacks some" : "") +
             "\n";
      if (permuted) {
        out += std::string("permutations  ") + std::to_string(h.permutations) + " (seed " +
               std::to_string(h.seed) + ", alternative " + alternativeName(h.alternative) +
               (h.strata.empty() ? "" : ", within the groups of " + h.strata) + ")\n";
      }
      out += std::string("\n") + padLeft("tree", 6) + "  " + padRight("name", 16);
      if (h.languagesPerTree) out += padLeft("languages", 10);
      if (counts) out += padLeft("NPR", countWidth_) + padLeft("NER", countWidth_);
      for (Method m : h.methods) out += padLeft(std::string(methodColumn(m)), valueWidth(m));
      if (permuted) {
        for (Method m : h.methods) {
          out += padLeft("p(" + std::string(methodColumn(m)) + ")", pWidth(m));
        }
      }
      return out + "\n";
    }
    case Format::kTsv: {
      std::string out = "tree\tname";
      if (counts) out += "\tNPR\tNER";
      for (Method m : h.methods) out += "\t" + std::string(methodColumn(m));
      for (Method m : h.methods) out += "\tp_" + std::string(methodColumn(m));
      out += "\tlanguages\tseed\talternative";
      if (h.correlogram > 0) {
        out += "\tclass\tfrom\tto\tclass_index\tpairs\ttested";
        for (Method m : h.correlogramMethods) {
          const std::string c(methodColumn(m));
          out += "\tclass_" + c + "\tp_class_" + c + "\tp_holm_class_" + c;
        }
      }
      return out + "\n";
    }
    case Format::kJson: {
      ordered_json j;
      j["program"] = "treeagree-stats";
      j["version"] = TREEAGREE_VERSION;
      j["matrix"] = h.matrix;
      j["tree"] = h.versus ? ordered_json(nullptr) : ordered_json(h.tree);
      if (h.versus) j["versus"] = h.tree;
      if (!h.control.empty()) j["control"] = h.control;
      if (!h.strata.empty()) j["strata"] = h.strata;
      j["languages"] = h.languages;
      j["pairs"] = h.pairs;
      j["pairs_of_pairs"] = pairsOfPairs;
      j["permutations"] = h.permutations;
      j["seed"] = permuted ? ordered_json(h.seed) : ordered_json(nullptr);
      j["alternative"] = permuted ? ordered_json(alternativeName(h.alternative))
                                  : ordered_json(nullptr);
      if (h.methods != std::vector<Method>{Method::kGamma, Method::kTauA}) {
        ordered_json methods = ordered_json::array();
        for (Method m : h.methods) methods.push_back(std::string(methodName(m)));
        j["methods"] = methods;
      }
      json_ = dumped(j);
      json_.pop_back();  // the object goes on with the trees
      json_ += ",\"trees\":[\n";
      return "";
    }
  }
  return "";
}

std::string nullFileHead(const RunHeader& h) {
  const bool permuted = h.permutations > 0;
  std::string out = "# treeagree-stats " TREEAGREE_VERSION " seed=";
  out += permuted ? std::to_string(h.seed) : "NA";
  out += " alternative=";
  out += permuted ? alternativeName(h.alternative) : "NA";
  out += "\ntree\tpermutation";
  for (Method m : h.methods) {
    out += '\t';
    out += methodColumn(m);
  }
  out += '\n';
  return out;
}

// A tree's name in a column: a tab or line break in it (a quoted NEXUS name
// may hold one) would break the table or the TSV.
static std::string columnText(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

namespace {

// A language's shares of the discordant and of the tied pairs of pairs.
std::pair<std::optional<double>, std::optional<double>> sharesOf(const LanguageAgreement& a,
                                                                  const Agreement& observed) {
  const auto tied = static_cast<int64_t>(observed.pairsOfPairs) - observed.NPR;
  std::optional<double> share, tiedShare;
  if (observed.NER > 0) share = static_cast<double>(a.discordant) / static_cast<double>(observed.NER);
  if (tied > 0) tiedShare = static_cast<double>(a.tied()) / static_cast<double>(tied);
  return {share, tiedShare};
}

// A tree's counts by language as JSON rows.
ordered_json languagesJson(const TreeRow& row) {
  ordered_json list = ordered_json::array();
  for (std::size_t k = 0; k < row.byLanguage.size(); ++k) {
    const LanguageAgreement& a = row.byLanguage[k];
    const auto [share, tiedShare] = sharesOf(a, row.observed);
    ordered_json j;
    j["language"] = row.languageNames[k];
    j["pairs_of_pairs"] = a.pairsOfPairs;
    j["concordant"] = a.concordant;
    j["discordant"] = a.discordant;
    j["tied"] = a.tied();
    j["share"] = jsonValue(share.has_value(), share.value_or(0));
    j["tied_share"] = jsonValue(tiedShare.has_value(), tiedShare.value_or(0));
    list.push_back(j);
  }
  return list;
}

}  // namespace

std::string OutputWriter::row(const TreeRow& r) {
  const Agreement& a = r.observed;
  const std::vector<Method>& methods = header_.methods;
  const bool counts = std::any_of(methods.begin(), methods.end(), countsMethod);
  const bool permuted = header_.permutations > 0;
  const std::vector<Cell> cells = cellsOf(methods, r);
  for (std::size_t k = 0; k < cells.size(); ++k) {
    if (cells[k].defined) defined_[k].push_back(cells[k].value);
  }
  ++trees_;
  std::string out;
  switch (format_) {
    case Format::kTable:
      out = padLeft(std::to_string(r.index), 6) + "  " + padRight(columnText(r.name), 16);
      if (header_.languagesPerTree) out += padLeft(std::to_string(r.languages), 10);
      if (counts) {
        out += padLeft(std::to_string(a.NPR), countWidth_) +
               padLeft(std::to_string(a.NER), countWidth_);
      }
      for (std::size_t k = 0; k < cells.size(); ++k) {
        out += padLeft(tableValue(cells[k].defined, cells[k].value), valueWidth(methods[k]));
      }
      if (permuted) {
        for (std::size_t k = 0; k < cells.size(); ++k) {
          out += padLeft(cells[k].p ? pText(*cells[k].p) : "-", pWidth(methods[k]));
        }
      }
      if (!r.correlogram.empty()) {
        correlograms_ += correlogramTable(r.correlogram, header_.correlogramMethods, r.index);
      }
      return out + "\n";
    case Format::kTsv:
      out = std::to_string(r.index) + "\t" + columnText(r.name);
      if (counts) out += "\t" + std::to_string(a.NPR) + "\t" + std::to_string(a.NER);
      for (const Cell& c : cells) {
        out += "\t" + (c.single ? tsvValue(c.defined, static_cast<float>(c.value))
                                : tsvValue(c.defined, c.value));
      }
      for (const Cell& c : cells) out += "\t" + (c.p ? shortest(*c.p) : std::string("NA"));
      out += "\t" + std::to_string(r.languages) + "\t" +
             (permuted ? std::to_string(header_.seed) + "\t" + alternativeName(header_.alternative)
                       : std::string("NA\tNA"));
      if (header_.correlogram > 0) return correlogramTsv(r.correlogram, header_.correlogramMethods, out);
      return out + "\n";
    case Format::kJson: {
      ordered_json j;
      j["index"] = r.index;
      j["name"] = r.name;
      j["languages"] = r.languages;
      if (counts) {
        j["NPR"] = a.NPR;
        j["NER"] = a.NER;
      }
      for (std::size_t k = 0; k < cells.size(); ++k) {
        j[std::string(methodColumn(methods[k]))] = jsonValue(cells[k].defined, cells[k].value);
      }
      for (std::size_t k = 0; k < cells.size(); ++k) {
        j["p_" + std::string(methodColumn(methods[k]))] =
            jsonValue(cells[k].p.has_value(), cells[k].p.value_or(0));
      }
      if (header_.correlogram > 0) j["correlogram"] = correlogramJson(r.correlogram, header_.correlogramMethods);
      if (header_.byLanguage) j["by_language"] = languagesJson(r);
      json_ += (trees_ == 1 ? "" : ",\n") + dumped(j);
      return "";
    }
  }
  return "";
}


std::string languagesTsvHeader() {
  return "tree\tlanguage\tpairs_of_pairs\tconcordant\tdiscordant\ttied\tshare\ttied_share\n";
}

std::string languagesTsv(const TreeRow& row) {
  std::string out;
  for (std::size_t k = 0; k < row.byLanguage.size(); ++k) {
    const LanguageAgreement& a = row.byLanguage[k];
    const auto [share, tiedShare] = sharesOf(a, row.observed);
    out += std::to_string(row.index) + "\t" + columnText(row.languageNames[k]) + "\t" +
           std::to_string(a.pairsOfPairs) + "\t" + std::to_string(a.concordant) + "\t" +
           std::to_string(a.discordant) + "\t" + std::to_string(a.tied()) + "\t" +
           (share ? shortest(*share) : std::string("NA")) + "\t" +
           (tiedShare ? shortest(*tiedShare) : std::string("NA")) + "\n";
  }
  return out;
}

std::string OutputWriter::end() {
  const std::vector<Method>& methods = header_.methods;
  std::vector<Summary> summaries;
  for (const std::vector<double>& values : defined_) summaries.push_back(summarize(values));
  const std::string& correlogram = correlograms_;
  switch (format_) {
    case Format::kTable: {
      if (trees_ < 2) return correlogram;
      std::string out = correlogram + std::string("\n") +
                        padRight("over " + std::to_string(trees_) + " trees", 14) +
                        padLeft("mean", 9) + padLeft("median", 9) + padLeft("2.5%", 9) +
                        padLeft("97.5%", 9) + "\n";
      for (std::size_t k = 0; k < methods.size(); ++k) {
        const Summary& v = summaries[k];
        const std::size_t defined = defined_[k].size();
        out += padRight(std::string(methodColumn(methods[k])), 14) +
               padLeft(tableValue(defined > 0, v.mean), 9) +
               padLeft(tableValue(defined > 0, v.median), 9) +
               padLeft(tableValue(defined > 0, v.low), 9) +
               padLeft(tableValue(defined > 0, v.high), 9);
        if (defined < trees_) {
          out += "  (over the " + std::to_string(defined) + " trees where it is defined)";
        }
        out += "\n";
      }
      return out;
    }
    case Format::kTsv:
      return "";
    case Format::kJson: {
      ordered_json j;
      j["trees"] = trees_;
      for (std::size_t k = 0; k < methods.size(); ++k) {
        const Summary& v = summaries[k];
        const bool any = !defined_[k].empty();
        j[std::string(methodColumn(methods[k]))] = {{"mean", jsonValue(any, v.mean)},
                                                    {"median", jsonValue(any, v.median)},
                                                    {"q2_5", jsonValue(any, v.low)},
                                                    {"q97_5", jsonValue(any, v.high)},
                                                    {"undefined", trees_ - defined_[k].size()}};
      }
      return json_ + "\n],\"summary\":" + dumped(j) + "}\n";
    }
  }
  return "";
}

}  // namespace treeagree::stats
