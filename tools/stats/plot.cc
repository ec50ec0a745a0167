#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "output.h"
#include "readers/encoding.h"

namespace treeagree::stats {
namespace {

std::string num(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", v);
  return buffer;
}

// The length of the UTF-8 sequence at `p` that encodes a character XML
// text may hold (well-formed, and not U+FFFE or U+FFFF, EF BF BE and EF BF
// BF); 0 when the bytes there are no such sequence.
std::size_t xmlCharLength(const unsigned char* p, std::size_t left) {
  const std::size_t length = readers::utf8Length(p, left);
  if (length == 3 && p[0] == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) return 0;
  return length;
}

// Text for an SVG text element. A file name is the user's bytes, which need
// not be UTF-8 (a Latin-1 file name); the file must be well-formed XML, so
// such a byte is drawn as U+FFFD. Control bytes, which XML 1.0 text may not
// hold, are left out.
std::string escaped(const std::string& text) {
  std::string out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t k = 0; k < text.size();) {
    const unsigned char c = bytes[k];
    const std::size_t length = xmlCharLength(bytes + k, text.size() - k);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++k;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        if (c >= 0x20 || c == '\t') out.append(text, k, length);
    }
    k += length;
  }
  return out;
}

// At most this many ticks on an axis.
constexpr int kMaxTicks = 12;

// Round numbers for the axis ticks between lo and hi. Each tick is its own
// multiple of the step, never a running sum: far from zero (values of 2^50
// and more) adding a step of 0.2 changes nothing, and the sum would never
// reach hi. Ticks that the doubles cannot tell apart are given once.
std::vector<double> ticks(double lo, double hi) {
  std::vector<double> out;
  const double span = hi - lo;
  if (!(span > 0) || !std::isfinite(span)) return {lo};
  const double raw = span / 5;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = magnitude;
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * magnitude >= raw) {
      step = m * magnitude;
      break;
    }
  }
  const double first = std::ceil(lo / step);
  for (int k = 0; k < kMaxTicks; ++k) {
    const double t = (first + k) * step;
    if (t > hi + step * 1e-9) break;
    const double tick = std::fabs(t) < step * 1e-9 ? 0.0 : t;
    if (out.empty() || tick > out.back()) out.push_back(tick);
  }
  if (out.empty()) out.push_back(lo);
  return out;
}

// A tick's text with the digits that tell it from its neighbour: far from
// zero ("%g"'s six digits would write 2.2518e+15 for every tick) more.
std::string tickText(double v, double step) {
  int digits = 6;
  if (step > 0 && v != 0) {
    digits = std::clamp(static_cast<int>(std::ceil(std::log10(std::fabs(v) / step))) + 1, 6, 17);
  }
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.*g", digits, v);
  return buffer;
}

std::string tickText(double v, const std::vector<double>& all) {
  return tickText(v, all.size() > 1 ? all[1] - all[0] : 0.0);
}

struct Frame {
  double x, y, w, h;      // the plotting area in pixels
  double x0, x1, y0, y1;  // the data ranges
  double px(double v) const { return x + (x1 > x0 ? (v - x0) / (x1 - x0) : 0.5) * w; }
  double py(double v) const { return y + h - (y1 > y0 ? (v - y0) / (y1 - y0) : 0.5) * h; }
};

// With `countsOnY`, only whole numbers are marked on the y axis (a
// histogram of a few trees has no count of 0.2).
std::string axes(const Frame& f, const std::string& xLabel, const std::string& yLabel,
                 bool countsOnY = false) {
  std::string out = "<rect x=\"" + num(f.x) + "\" y=\"" + num(f.y) + "\" width=\"" + num(f.w) +
                    "\" height=\"" + num(f.h) + "\" fill=\"none\" stroke=\"#444\"/>\n";
  const std::vector<double> xTicks = ticks(f.x0, f.x1), yTicks = ticks(f.y0, f.y1);
  for (double t : xTicks) {
    const double x = f.px(t);
    out += "<line x1=\"" + num(x) + "\" y1=\"" + num(f.y + f.h) + "\" x2=\"" + num(x) + "\" y2=\"" +
           num(f.y + f.h + 5) + "\" stroke=\"#444\"/>\n";
    out += "<text x=\"" + num(x) + "\" y=\"" + num(f.y + f.h + 18) + "\" text-anchor=\"middle\">" +
           tickText(t, xTicks) + "</text>\n";
  }
  for (double t : yTicks) {
    if (countsOnY && t != std::floor(t)) continue;
    const double y = f.py(t);
    out += "<line x1=\"" + num(f.x - 5) + "\" y1=\"" + num(y) + "\" x2=\"" + num(f.x) + "\" y2=\"" +
           num(y) + "\" stroke=\"#444\"/>\n";
    out += "<text x=\"" + num(f.x - 8) + "\" y=\"" + num(y + 4) + "\" text-anchor=\"end\">" +
           tickText(t, yTicks) + "</text>\n";
  }
  out += "<text x=\"" + num(f.x + f.w / 2) + "\" y=\"" + num(f.y + f.h + 38) +
         "\" text-anchor=\"middle\">" + escaped(xLabel) + "</text>\n";
  out += "<text transform=\"translate(" + num(f.x - 48) + " " + num(f.y + f.h / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">" + escaped(yLabel) + "</text>\n";
  return out;
}

// The range of the values and of `extra` (marks drawn over them), with a
// margin, so that the extreme points and marks stand clear of the frame.
// Values all equal are given a range around them in proportion to their
// size (±0.5 near zero): a range of ±0.5 around 2^51 is a single step of
// the doubles there.
void range(std::span<const float> v, double& lo, double& hi, std::span<const double> extra = {}) {
  lo = 0;
  hi = 1;
  if (v.empty() && extra.empty()) return;
  lo = INFINITY;
  hi = -INFINITY;
  for (float x : v) {
    lo = std::min<double>(lo, x);
    hi = std::max<double>(hi, x);
  }
  for (double x : extra) {
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  if (!(hi > lo)) {
    const double half = std::max(0.5, std::fabs(lo) * 0.05);
    lo -= half;
    hi += half;
  }
  const double margin = (hi - lo) * 0.03;
  lo -= margin;
  hi += margin;
}

// Every pair as a dot; beyond this many, the density on a grid of cells,
// so that a thousand languages give a file of some hundred kilobytes.
constexpr std::size_t kMaxDots = 20000;
constexpr int kCells = 120;

std::string scatter(const Frame& f, std::span<const float> tree, std::span<const float> matrix) {
  std::string out;
  if (tree.size() <= kMaxDots) {
    out += "<g fill=\"#1f5fa8\" fill-opacity=\"0.45\">\n";
    for (std::size_t k = 0; k < tree.size(); ++k) {
      out += "<circle cx=\"" + num(f.px(tree[k])) + "\" cy=\"" + num(f.py(matrix[k])) +
             "\" r=\"2\"/>\n";
    }
    return out + "</g>\n";
  }
  std::vector<uint64_t> cells(kCells * kCells, 0);
  uint64_t most = 0;
  for (std::size_t k = 0; k < tree.size(); ++k) {
    auto cx = static_cast<int>((tree[k] - f.x0) / (f.x1 - f.x0) * kCells);
    auto cy = static_cast<int>((matrix[k] - f.y0) / (f.y1 - f.y0) * kCells);
    cx = std::clamp(cx, 0, kCells - 1);
    cy = std::clamp(cy, 0, kCells - 1);
    most = std::max(most, ++cells[cy * kCells + cx]);
  }
  out += "<g fill=\"#1f5fa8\">\n";
  const double cw = f.w / kCells, ch = f.h / kCells;
  for (int cy = 0; cy < kCells; ++cy) {
    for (int cx = 0; cx < kCells; ++cx) {
      const uint64_t c = cells[cy * kCells + cx];
      if (c == 0) continue;
      const double opacity =
          0.15 + 0.85 * std::log1p(static_cast<double>(c)) / std::log1p(static_cast<double>(most));
      out += "<rect x=\"" + num(f.x + cx * cw) + "\" y=\"" + num(f.y + f.h - (cy + 1) * ch) +
             "\" width=\"" + num(cw) + "\" height=\"" + num(ch) + "\" fill-opacity=\"" +
             num(opacity) + "\"/>\n";
    }
  }
  return out + "</g>\n";
}

// A vertical line across the frame at x, with its label at the top of the
// frame on the side with more room, `row` lines down.
std::string mark(const Frame& f, double value, const std::string& colour, const std::string& dash,
                 const std::string& label, int row) {
  const double x = f.px(value);
  std::string out = "<line x1=\"" + num(x) + "\" y1=\"" + num(f.y) + "\" x2=\"" + num(x) +
                    "\" y2=\"" + num(f.y + f.h) + "\" stroke=\"" + colour +
                    "\" stroke-width=\"2\"" +
                    (dash.empty() ? "" : " stroke-dasharray=\"" + dash + "\"") + "/>\n";
  const bool left = x > f.x + f.w / 2;
  out += "<text x=\"" + num(left ? x - 6 : x + 6) + "\" y=\"" + num(f.y + 16 + 15 * row) +
         "\" text-anchor=\"" + (left ? "end" : "start") + "\" fill=\"" + colour + "\">" +
         escaped(label) + "</text>\n";
  return out;
}

std::string histogram(const Frame& frame, const PlotData& d) {
  // An undefined GAMMA (NaN: a permutation that ties every pair of pairs)
  // has no bar.
  std::vector<float> values;
  for (float v : d.histogram) {
    if (std::isfinite(v)) values.push_back(v);
  }
  // Every value drawn over the bars is inside the range, and with the
  // range's margin clear of the frame, where a line would be hidden.
  std::vector<double> marks;
  if (d.markObserved) {
    marks.push_back(d.marked());
    if (d.twoSided) marks.push_back(-d.marked());
  }
  if (d.summary) marks.insert(marks.end(), {d.summary->mean, d.summary->median, d.summary->low,
                                             d.summary->high});
  Frame f = frame;
  double lo, hi;
  range(values, lo, hi, marks);
  const int bins = 40;
  std::vector<uint64_t> count(bins, 0);
  for (float v : values) {
    int b = static_cast<int>((v - lo) / (hi - lo) * bins);
    ++count[std::clamp(b, 0, bins - 1)];
  }
  f.x0 = lo;
  f.x1 = hi;
  f.y0 = 0;
  // Room above the highest bar, which would otherwise touch the frame, and
  // for the marks' labels.
  const auto highest = static_cast<double>(*std::max_element(count.begin(), count.end()));
  f.y1 = std::max(1.0, highest) * (d.summary ? 1.35 : d.markObserved ? 1.2 : 1.08);
  std::string out = axes(f, d.statistic, "count", true);
  if (d.summary) {
    // The 2.5-97.5 % interval as a band behind the bars.
    const double x1 = f.px(d.summary->low), x2 = f.px(d.summary->high);
    out += "<rect x=\"" + num(x1) + "\" y=\"" + num(f.y) + "\" width=\"" + num(x2 - x1) +
           "\" height=\"" + num(f.h) + "\" fill=\"#f3d9a4\" fill-opacity=\"0.6\"/>\n";
  }
  out += "<g fill=\"#8a8a8a\" stroke=\"#fff\" stroke-width=\"0.5\">\n";
  for (int b = 0; b < bins; ++b) {
    if (count[b] == 0) continue;
    const double x = f.px(lo + (hi - lo) * b / bins);
    const double x2 = f.px(lo + (hi - lo) * (b + 1) / bins);
    const double y = f.py(static_cast<double>(count[b]));
    out += "<rect x=\"" + num(x) + "\" y=\"" + num(y) + "\" width=\"" + num(x2 - x) +
           "\" height=\"" + num(f.y + f.h - y) + "\"/>\n";
  }
  out += "</g>\n";
  if (d.markObserved) {
    const double observed = d.marked();
    out += mark(f, observed, "#c0392b", "", "observed " + fourDecimals(observed), 0);
    // A two-sided test counts the permutations at least as far from 0 on
    // either side: both bounds are marked.
    if (d.twoSided && observed != 0) {
      out += mark(f, -observed, "#c0392b", "6 3", "-observed " + fourDecimals(-observed), 1);
    }
  }
  if (d.summary) {
    out += mark(f, d.summary->mean, "#1f5fa8", "", "mean " + fourDecimals(d.summary->mean), 0);
    out += mark(f, d.summary->median, "#2e7d32", "6 3",
                "median " + fourDecimals(d.summary->median), 1);
    out += "<text x=\"" + num(f.x + 6) + "\" y=\"" + num(f.y + 16 + 30) +
           "\" fill=\"#9a6a00\">2.5-97.5 %: " + fourDecimals(d.summary->low) + " to " +
           fourDecimals(d.summary->high) + "</text>\n";
  }
  return out;
}

}  // namespace

std::string plotSvg(const PlotData& d) {
  const bool second = !d.histogramTitle.empty();
  const double width = second ? 1000 : 520, height = 470;
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
      num(width) + "\" height=\"" + num(height) + "\" viewBox=\"0 0 " + num(width) + " " +
      num(height) +
      "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  out += "<text x=\"20\" y=\"24\" font-size=\"15\">" + escaped(d.title) + "</text>\n";
  const std::string values =
      !d.values.empty()
          ? escaped(d.values)
          : "GAMMA " + (d.observed.gammaDefined() ? fourDecimals(d.observed.GAMMA) : "undefined") +
                ", TAU " + (d.observed.tauDefined() ? fourDecimals(d.observed.TAU) : "undefined") +
                ", NPR " + std::to_string(d.observed.NPR) + ", NER " +
                std::to_string(d.observed.NER);
  out += "<text x=\"20\" y=\"44\">" + values +
         (d.footnote.empty() ? "" : ", " + escaped(d.footnote)) + "</text>\n";
  Frame f{80, 70, 400, 330, 0, 1, 0, 1};
  range(d.tree, f.x0, f.x1);
  range(d.matrix, f.y0, f.y1);
  out += axes(f, d.xLabel, d.yLabel);
  out += scatter(f, d.tree, d.matrix);
  if (!d.highlight.empty()) {
    out += "<g fill=\"#c0392b\" fill-opacity=\"0.8\">\n";
    std::size_t drawn = 0;
    for (std::size_t k = 0; k < d.highlight.size() && drawn < kMaxDots; ++k) {
      if (!d.highlight[k]) continue;
      ++drawn;
      out += "<circle cx=\"" + num(f.px(d.tree[k])) + "\" cy=\"" + num(f.py(d.matrix[k])) +
             "\" r=\"2.5\"/>\n";
    }
    out += "</g>\n<text x=\"20\" y=\"464\" fill=\"#c0392b\">" + escaped(d.highlightNote) +
           "</text>\n";
  }
  if (second) {
    Frame h{580, 70, 380, 330, 0, 1, 0, 1};
    out += "<text x=\"" + num(h.x) + "\" y=\"62\">" + escaped(d.histogramTitle) + "</text>\n";
    out += histogram(h, d);
  }
  return out + "</svg>\n";
}

}  // namespace treeagree::stats
