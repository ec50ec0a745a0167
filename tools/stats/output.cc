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

std::string padLeft(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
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
}

namespace {

// A value for the table: four decimals, "-" when undefined.
std::string tableValue(bool defined, double value) {
  return defined ? fourDecimals(value) : "-";
}
// For TSV: the shortest text that reads back as the float, "NA" when
// undefined (as R's read.delim reads a missing value).
std::string tsvValue(bool defined, float value) { return defined ? shortest(value) : "NA"; }

// For JSON: the float's exact value as a double, which a JSON reader reads
// back exactly (and as the same float), so that one tree's GAMMA compares
// equal with the mean and median of a summary over that tree alone; null
// when undefined.
ordered_json jsonValue(bool defined, double value) {
  return defined ? ordered_json(value) : ordered_json(nullptr);
}

}  // namespace

std::string OutputWriter::begin() {
  const RunHeader& h = header_;
  const uint64_t pairsOfPairs = pairCount(h.pairs);
  const bool permuted = h.permutations > 0;
  switch (format_) {
    case Format::kTable: {
      std::string out = "treeagree-stats " TREEAGREE_VERSION "\n";
      out += "matrix        " + h.matrix + "\n";
      out += "tree          " + h.tree + "\n";
      out += std::string("languages     ") + std::to_string(h.languages) + " (" +
             std::to_string(h.pairs) + " pairs, " + std::to_string(pairsOfPairs) +
             " pairs of pairs)" + (h.languagesPerTree ? ", fewer where a tree lacks some" : "") +
             "\n";
      if (permuted) {
        out += std::string("permutations  ") + std::to_string(h.permutations) + " (seed " +
               std::to_string(h.seed) + ", alternative " + alternativeName(h.alternative) + ")\n";
      }
      out += std::string("\n") + padLeft("tree", 6) + "  " + padRight("name", 16);
      if (h.languagesPerTree) out += padLeft("languages", 10);
      out += padLeft("NPR", countWidth_) + padLeft("NER", countWidth_) + padLeft("GAMMA", 9) +
             padLeft("TAU", 9);
      if (permuted) out += padLeft("p(GAMMA)", 10) + padLeft("p(TAU)", 10);
      return out + "\n";
    }
    case Format::kTsv:
      return "tree\tname\tNPR\tNER\tGAMMA\tTAU\tp_GAMMA\tp_TAU\tlanguages\tseed\talternative\n";
    case Format::kJson: {
      ordered_json j;
      j["program"] = "treeagree-stats";
      j["version"] = TREEAGREE_VERSION;
      j["matrix"] = h.matrix;
      j["tree"] = h.tree;
      j["languages"] = h.languages;
      j["pairs"] = h.pairs;
      j["pairs_of_pairs"] = pairsOfPairs;
      j["permutations"] = h.permutations;
      j["seed"] = permuted ? ordered_json(h.seed) : ordered_json(nullptr);
      j["alternative"] = permuted ? ordered_json(alternativeName(h.alternative))
                                  : ordered_json(nullptr);
      json_ = dumped(j);
      json_.pop_back();  // the object goes on with the trees
      json_ += ",\"trees\":[\n";
      return "";
    }
  }
  return "";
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

std::string OutputWriter::row(const TreeRow& r) {
  const Agreement& a = r.observed;
  const bool gamma = a.gammaDefined(), tau = a.tauDefined();
  const bool permuted = header_.permutations > 0;
  if (gamma) gammas_.push_back(a.GAMMA);
  if (tau) taus_.push_back(a.TAU);
  ++trees_;
  std::string out;
  switch (format_) {
    case Format::kTable:
      out = padLeft(std::to_string(r.index), 6) + "  " + padRight(columnText(r.name), 16);
      if (header_.languagesPerTree) out += padLeft(std::to_string(r.languages), 10);
      out += padLeft(std::to_string(a.NPR), countWidth_) +
             padLeft(std::to_string(a.NER), countWidth_) + padLeft(tableValue(gamma, a.GAMMA), 9) +
             padLeft(tableValue(tau, a.TAU), 9);
      if (permuted) {
        out += padLeft(gamma && r.pGamma ? pText(*r.pGamma) : "-", 10) +
               padLeft(tau && r.pTau ? pText(*r.pTau) : "-", 10);
      }
      return out + "\n";
    case Format::kTsv:
      out = std::to_string(r.index) + "\t" + columnText(r.name) + "\t" + std::to_string(a.NPR) +
            "\t" + std::to_string(a.NER) + "\t" + tsvValue(gamma, a.GAMMA) + "\t" +
            tsvValue(tau, a.TAU) + "\t" +
            (gamma && r.pGamma ? shortest(*r.pGamma) : std::string("NA")) + "\t" +
            (tau && r.pTau ? shortest(*r.pTau) : std::string("NA")) + "\t" +
            std::to_string(r.languages) + "\t" +
            (permuted ? std::to_string(header_.seed) + "\t" + alternativeName(header_.alternative)
                      : std::string("NA\tNA"));
      return out + "\n";
    case Format::kJson: {
      ordered_json j;
      j["index"] = r.index;
      j["name"] = r.name;
      j["languages"] = r.languages;
      j["NPR"] = a.NPR;
      j["NER"] = a.NER;
      j["GAMMA"] = jsonValue(gamma, a.GAMMA);
      j["TAU"] = jsonValue(tau, a.TAU);
      j["p_GAMMA"] = jsonValue(gamma && r.pGamma, r.pGamma.value_or(0));
      j["p_TAU"] = jsonValue(tau && r.pTau, r.pTau.value_or(0));
      json_ += (trees_ == 1 ? "" : ",\n") + dumped(j);
      return "";
    }
  }
  return "";
}

std::string OutputWriter::end() {
  const Summary gamma = summarize(gammas_), tau = summarize(taus_);
  const std::size_t undefinedGamma = trees_ - gammas_.size(), undefinedTau = trees_ - taus_.size();
  switch (format_) {
    case Format::kTable: {
      if (trees_ < 2) return "";
      std::string out = std::string("\n") +
                        padRight("over " + std::to_string(trees_) + " trees", 14) +
                        padLeft("mean", 9) + padLeft("median", 9) + padLeft("2.5%", 9) +
                        padLeft("97.5%", 9) + "\n";
      for (auto [name, v, defined] : {std::tuple{"GAMMA", &gamma, gammas_.size()},
                                      std::tuple{"TAU", &tau, taus_.size()}}) {
        out += padRight(name, 14) + padLeft(tableValue(defined > 0, v->mean), 9) +
               padLeft(tableValue(defined > 0, v->median), 9) +
               padLeft(tableValue(defined > 0, v->low), 9) +
               padLeft(tableValue(defined > 0, v->high), 9);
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
      for (auto [name, v, undefined] : {std::tuple{"GAMMA", &gamma, undefinedGamma},
                                        std::tuple{"TAU", &tau, undefinedTau}}) {
        const bool any = undefined < trees_;
        j[name] = {{"mean", jsonValue(any, v->mean)},
                   {"median", jsonValue(any, v->median)},
                   {"q2_5", jsonValue(any, v->low)},
                   {"q97_5", jsonValue(any, v->high)},
                   {"undefined", undefined}};
      }
      return json_ + "\n],\"summary\":" + dumped(j) + "}\n";
    }
  }
  return "";
}

}  // namespace treeagree::stats
