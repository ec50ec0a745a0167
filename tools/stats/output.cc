#include "output.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>

#ifndef TREEAGREE_VERSION
#define TREEAGREE_VERSION "unknown"
#endif

namespace treeagree::stats {
namespace {

using nlohmann::ordered_json;

// A float or double as a JSON number: the shortest decimal that reads back
// as the same value, so that 0.7143 stays 0.7143 rather than the double
// expansion of the float.
double jsonNumber(float value) {
  const std::string text = shortest(value);
  double d = 0;
  std::from_chars(text.data(), text.data() + text.size(), d);
  return d;
}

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

std::string OutputWriter::begin() const {
  const RunHeader& h = header_;
  const uint64_t pairsOfPairs = pairCount(h.pairs);
  switch (format_) {
    case Format::kTable: {
      std::string out = "treeagree-stats " TREEAGREE_VERSION "\n";
      out += "matrix        " + h.matrix + "\n";
      out += "tree          " + h.tree + "\n";
      out += std::string("languages     ") + std::to_string(h.languages) + " (" +
             std::to_string(h.pairs) + " pairs, " + std::to_string(pairsOfPairs) +
             " pairs of pairs)\n";
      if (h.permutations > 0) {
        out += std::string("permutations  ") + std::to_string(h.permutations) + " (seed " +
               std::to_string(h.seed) + ", alternative " + alternativeName(h.alternative) + ")\n";
      }
      out += std::string("\n") + padLeft("tree", 6) + "  " + padRight("name", 16) +
             padLeft("NPR", 14) + padLeft("NER", 14) + padLeft("GAMMA", 9) + padLeft("TAU", 9);
      if (h.permutations > 0) out += padLeft("p(GAMMA)", 10) + padLeft("p(TAU)", 10);
      return out + "\n";
    }
    case Format::kTsv: {
      std::string out = "tree\tname\tNPR\tNER\tGAMMA\tTAU";
      if (h.permutations > 0) out += "\tp_GAMMA\tp_TAU";
      return out + "\n";
    }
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
      if (h.permutations > 0) {
        j["seed"] = h.seed;
        j["alternative"] = alternativeName(h.alternative);
      }
      std::string out = dumped(j);
      out.pop_back();  // the object goes on with the trees
      return out + ",\"trees\":[\n";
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
  std::string out;
  switch (format_) {
    case Format::kTable:
      out = padLeft(std::to_string(r.index), 6) + "  " + padRight(columnText(r.name), 16) +
            padLeft(std::to_string(a.NPR), 14) + padLeft(std::to_string(a.NER), 14) +
            padLeft(fourDecimals(a.GAMMA), 9) + padLeft(fourDecimals(a.TAU), 9);
      if (r.pGamma) out += padLeft(pText(*r.pGamma), 10) + padLeft(pText(*r.pTau), 10);
      out += "\n";
      break;
    case Format::kTsv:
      out = std::to_string(r.index) + "\t" + columnText(r.name) + "\t" + std::to_string(a.NPR) +
            "\t" + std::to_string(a.NER) + "\t" + shortest(a.GAMMA) + "\t" + shortest(a.TAU);
      if (r.pGamma) out += std::string("\t") + shortest(*r.pGamma) + "\t" + shortest(*r.pTau);
      out += "\n";
      break;
    case Format::kJson: {
      ordered_json j;
      j["index"] = r.index;
      j["name"] = r.name;
      j["NPR"] = a.NPR;
      j["NER"] = a.NER;
      j["GAMMA"] = jsonNumber(a.GAMMA);
      j["TAU"] = jsonNumber(a.TAU);
      if (r.pGamma) {
        j["p_GAMMA"] = *r.pGamma;
        j["p_TAU"] = *r.pTau;
      }
      out = (firstRow_ ? "" : ",\n") + dumped(j);
      break;
    }
  }
  firstRow_ = false;
  return out;
}

std::string OutputWriter::end(const RunSummary& s) const {
  switch (format_) {
    case Format::kTable: {
      if (s.trees < 2) return "";
      std::string out = std::string("\n") +
                        padRight("over " + std::to_string(s.trees) + " trees", 14) +
                        padLeft("mean", 9) + padLeft("median", 9) + padLeft("2.5%", 9) +
                        padLeft("97.5%", 9) + "\n";
      for (auto [name, v] : {std::pair{"GAMMA", &s.gamma}, std::pair{"TAU", &s.tau}}) {
        out += padRight(name, 14) + padLeft(fourDecimals(v->mean), 9) +
               padLeft(fourDecimals(v->median), 9) + padLeft(fourDecimals(v->low), 9) +
               padLeft(fourDecimals(v->high), 9) + "\n";
      }
      return out;
    }
    case Format::kTsv:
      return "";
    case Format::kJson: {
      ordered_json j;
      j["trees"] = s.trees;
      for (auto [name, v] : {std::pair{"GAMMA", &s.gamma}, std::pair{"TAU", &s.tau}}) {
        j[name] = {{"mean", v->mean}, {"median", v->median}, {"q2.5", v->low}, {"q97.5", v->high}};
      }
      return "\n],\"summary\":" + dumped(j) + "}\n";
    }
  }
  return "";
}

}  // namespace treeagree::stats
