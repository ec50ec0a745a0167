#include "plot.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "output.h"

namespace treeagree::stats {
namespace {

std::string num(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2f", v);
  return buffer;
}

// The length of the UTF-8 sequence at `p` that encodes a character XML
// text may hold (no overlong form, no surrogate, nothing past U+10FFFF,
// not U+FFFE or U+FFFF); 0 when the bytes there are no such sequence.
std::size_t xmlCharLength(const unsigned char* p, std::size_t left) {
  const unsigned char c = p[0];
  std::size_t length;
  uint32_t code;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
    code = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    code = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    code = c & 0x07u;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((p[k] & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (p[k] & 0x3Fu);
  }
  const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF) ||
      code == 0xFFFE || code == 0xFFFF) {
    return 0;
  }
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

// Round numbers for the axis ticks between lo and hi.
std::vector<double> ticks(double lo, double hi) {
  std::vector<double> out;
  const double span = hi - lo;
  if (!(span > 0)) return {lo};
  const double raw = span / 5;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  double step = magnitude;
  for (double m : {1.0, 2.0, 5.0, 10.0}) {
    if (m * magnitude >= raw) {
      step = m * magnitude;
      break;
    }
  }
  for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step) {
    out.push_back(std::fabs(t) < step * 1e-9 ? 0.0 : t);
  }
  return out;
}

std::string tickText(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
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
  for (double t : ticks(f.x0, f.x1)) {
    const double x = f.px(t);
    out += "<line x1=\"" + num(x) + "\" y1=\"" + num(f.y + f.h) + "\" x2=\"" + num(x) + "\" y2=\"" +
           num(f.y + f.h + 5) + "\" stroke=\"#444\"/>\n";
    out += "<text x=\"" + num(x) + "\" y=\"" + num(f.y + f.h + 18) + "\" text-anchor=\"middle\">" +
           tickText(t) + "</text>\n";
  }
  for (double t : ticks(f.y0, f.y1)) {
    if (countsOnY && t != std::floor(t)) continue;
    const double y = f.py(t);
    out += "<line x1=\"" + num(f.x - 5) + "\" y1=\"" + num(y) + "\" x2=\"" + num(f.x) + "\" y2=\"" +
           num(y) + "\" stroke=\"#444\"/>\n";
    out += "<text x=\"" + num(f.x - 8) + "\" y=\"" + num(y + 4) + "\" text-anchor=\"end\">" +
           tickText(t) + "</text>\n";
  }
  out += "<text x=\"" + num(f.x + f.w / 2) + "\" y=\"" + num(f.y + f.h + 38) +
         "\" text-anchor=\"middle\">" + escaped(xLabel) + "</text>\n";
  out += "<text transform=\"translate(" + num(f.x - 48) + " " + num(f.y + f.h / 2) +
         ") rotate(-90)\" text-anchor=\"middle\">" + escaped(yLabel) + "</text>\n";
  return out;
}

void range(std::span<const float> v, double& lo, double& hi) {
  lo = 0;
  hi = 1;
  if (v.empty()) return;
  const auto [a, b] = std::minmax_element(v.begin(), v.end());
  lo = *a;
  hi = *b;
  if (!(hi > lo)) {
    lo -= 0.5;
    hi += 0.5;
  }
  // A margin, so that the extreme points stand clear of the frame.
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

std::string histogram(const Frame& frame, std::span<const float> values, bool mark,
                      double observed) {
  Frame f = frame;
  double lo, hi;
  range(values, lo, hi);
  if (mark) {
    lo = std::min(lo, observed);
    hi = std::max(hi, observed);
  }
  const int bins = 40;
  std::vector<uint64_t> count(bins, 0);
  for (float v : values) {
    int b = static_cast<int>((v - lo) / (hi - lo) * bins);
    ++count[std::clamp(b, 0, bins - 1)];
  }
  f.x0 = lo;
  f.x1 = hi;
  f.y0 = 0;
  f.y1 = static_cast<double>(std::max<uint64_t>(1, *std::max_element(count.begin(), count.end())));
  std::string out = axes(f, "GAMMA", "count", true);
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
  if (mark) {
    const double x = f.px(observed);
    out += "<line x1=\"" + num(x) + "\" y1=\"" + num(f.y) + "\" x2=\"" + num(x) + "\" y2=\"" +
           num(f.y + f.h) + "\" stroke=\"#c0392b\" stroke-width=\"2\"/>\n";
    // The label inside the frame, on the side of the line with more room.
    const bool left = x > f.x + f.w / 2;
    out += "<text x=\"" + num(left ? x - 6 : x + 6) + "\" y=\"" + num(f.y + 16) +
           "\" text-anchor=\"" + (left ? "end" : "start") + "\" fill=\"#c0392b\">observed " +
           fourDecimals(observed) + "</text>\n";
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
  out += "<text x=\"20\" y=\"44\">GAMMA " + fourDecimals(d.observed.GAMMA) + ", TAU " +
         fourDecimals(d.observed.TAU) + ", NPR " + std::to_string(d.observed.NPR) + ", NER " +
         std::to_string(d.observed.NER) + (d.footnote.empty() ? "" : ", " + escaped(d.footnote)) +
         "</text>\n";
  Frame f{80, 70, 400, 330, 0, 1, 0, 1};
  range(d.tree, f.x0, f.x1);
  range(d.matrix, f.y0, f.y1);
  out += axes(f, "tree distance", "matrix distance");
  out += scatter(f, d.tree, d.matrix);
  if (second) {
    Frame h{580, 70, 380, 330, 0, 1, 0, 1};
    out += "<text x=\"" + num(h.x) + "\" y=\"62\">" + escaped(d.histogramTitle) + "</text>\n";
    out += histogram(h, d.histogram, d.markObserved, d.observed.GAMMA);
  }
  return out + "</svg>\n";
}

}  // namespace treeagree::stats
