/*
 * Turns matrices, trees and strata held in memory into the text of CSV, Newick and tab-separated
 * files, each returned as one string. The two matrix writers share the header, field and cell
 * helpers, so they differ just in how they find a cell in the flat array. Matrix cells and branch
 * lengths go through shortestDecimal, after a NaN check that leaves a missing value out of the
 * text. The tree writer first turns parent indices into child lists, then walks them with its own
 * stack, and throws when the parents do not give one tree.
 */
#include "binding/texts.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace treeagree::binding {
namespace {

// A CSV field: quoted, a quote doubled, so names with commas, quotes or
// blanks come through as they are.
void appendField(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// The quoted empty field is the corner above the row names, so a row has as many fields as the
// header.
void appendHeader(std::string& out, const std::vector<std::string>& names) {
  out += "\"\"";
  for (const std::string& name : names) {
    out += ',';
    appendField(out, name);
  }
  out += '\n';
}

void appendValue(std::string& out, double value) {
  // A missing value adds nothing between the commas; without the test, shortestDecimal would write
  // "NA" into the cell.
  if (!std::isnan(value)) out += shortestDecimal(value);
}

}  // namespace

std::string shortestDecimal(double value) {
  if (std::isnan(value)) return "NA";
  char buffer[64];
  // The shortest form of a double takes at most 24 characters, so the buffer cannot run out. No
  // terminating zero is written, hence the string ends at result.ptr.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string squareCsv(const std::vector<std::string>& names, const double* values,
                      std::size_t rowStride, std::size_t columnStride) {
  std::string out;
  appendHeader(out, names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    appendField(out, names[i]);
    for (std::size_t j = 0; j < names.size(); ++j) {
      out += ',';
      appendValue(out, values[i * rowStride + j * columnStride]);
    }
    out += '\n';
  }
  return out;
}

std::string lowerTriangleCsv(const std::vector<std::string>& names, const double* lower) {
  const std::size_t n = names.size();
  std::string out;
  appendHeader(out, names);
  for (std::size_t i = 0; i < n; ++i) {
    appendField(out, names[i]);
    for (std::size_t j = 0; j < i; ++j) {
      out += ',';
      // With n = 3 the cells (1,0), (2,0) and (2,1) are read from indices 0, 1 and 2.
      appendValue(out, lower[n * j - j * (j + 1) / 2 + i - j - 1]);
    }
    out += ",0";
    for (std::size_t j = i + 1; j < n; ++j) out += ',';
    out += '\n';
  }
  return out;
}

std::string newick(const std::vector<TreeNode>& nodes) {
  const long count = static_cast<long>(nodes.size());
  std::vector<std::vector<long>> children(nodes.size());
  long root = -1;
  for (long i = 0; i < count; ++i) {
    const long parent = nodes[i].parent;
    if (parent < 0) {
      if (root >= 0) throw std::invalid_argument("the tree has more than one root");
      root = i;
    } else if (parent >= count || parent == i) {
      throw std::invalid_argument("node " + std::to_string(i + 1) + " has no parent in the tree");
    } else {
      // Pushed in index order, which fixes the order of siblings in the output.
      children[parent].push_back(i);
    }
  }
  if (root < 0) throw std::invalid_argument("the tree has no root");

  // Depth first without recursion, so any depth is written; a node reached
  // twice, or never, means the parents form a cycle.
  std::string out;
  std::vector<std::pair<long, std::size_t>> stack{{root, 0}};
  std::size_t written = 0;
  while (!stack.empty()) {
    // Both names refer into the stack's top element, and push_back may move the stack's storage.
    // So `next` is advanced before the push, and the loop starts over without touching either name
    // again.
    auto& [node, next] = stack.back();
    const std::vector<long>& kids = children[node];
    // `next` is 0 just on the first visit to a node, so its parenthesis opens once.
    if (next == 0 && !kids.empty()) out += '(';
    if (next < kids.size()) {
      if (next > 0) out += ',';
      const long child = kids[next++];
      stack.push_back({child, 0});
      if (stack.size() > nodes.size()) throw std::invalid_argument("the parents form a cycle");
      continue;
    }
    if (!kids.empty()) out += ')';
    const TreeNode& n = nodes[node];
    if (!n.label.empty()) {
      out += '\'';
      for (char c : n.label) {
        if (c == '\'') out += '\'';
        out += c;
      }
      out += '\'';
    }
    if (!std::isnan(n.length)) out += ':' + shortestDecimal(n.length);
    ++written;
    stack.pop_back();
  }
  // Nodes on a cycle are not reached from the root: if nodes 1 and 2 are each other's parent
  // beside root 0, one node of three is written.
  if (written != nodes.size()) throw std::invalid_argument("the parents form a cycle");
  return out + ";\n";
}

namespace {

std::string quotedField(const std::string& field, const char* what) {
  if (field.find_first_of("\t\r\n") != std::string::npos)
    throw std::invalid_argument(std::string("the ") + what + " '" + field +
                                "' holds a tab or a line break, which a strata file cannot carry");
  std::string out = "\"";
  for (char c : field) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

}  // namespace

std::string strataText(const std::vector<std::string>& languages,
                       const std::vector<std::string>& groups) {
  if (languages.size() != groups.size())
    throw std::invalid_argument("the strata give " + std::to_string(languages.size()) +
                                " languages and " + std::to_string(groups.size()) + " groups");
  std::string out = "language\tgroup\n";
  for (std::size_t k = 0; k < languages.size(); ++k)
    out += quotedField(languages[k], "language") + "\t" + quotedField(groups[k], "group") + "\n";
  return out;
}

}  // namespace treeagree::binding
