// Synthetic inputs that look like real runs, for the tests and benchmarks of
// the statistics: a random rooted binary tree over the languages, its path
// lengths as the tree series, and a noisy, rounded copy of them as the matrix
// series. Deterministic for a given seed.
#ifndef TREEAGREE_TESTS_SUPPORT_SAMPLE_SERIES_H_
#define TREEAGREE_TESTS_SUPPORT_SAMPLE_SERIES_H_

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "driver/run.h"
#include "platform/memory_platform.h"
#include "platform/platform.h"
#include "records/record_reader.h"
#include "tree/pair_series.h"

namespace treeagree::sample {

// A random tree: internal node k joins two subtrees; every node but the root
// carries a branch length that is a multiple of 0.01.
struct SampleTree {
  int languages = 0;
  // Nodes 0 .. languages-1 are leaves, the rest internal; parent[root] = -1.
  std::vector<int> parent;
  std::vector<double> length;  // the decimal value written in the text
  std::vector<int> left, right;
};

inline SampleTree randomTree(int languages, uint32_t seed) {
  std::mt19937 rng(seed);
  SampleTree tree;
  tree.languages = languages;
  const int nodes = 2 * languages - 1;
  tree.parent.assign(nodes, -1);
  tree.length.assign(nodes, 0.0);
  tree.left.assign(nodes, -1);
  tree.right.assign(nodes, -1);
  std::vector<int> open;
  for (int leaf = 0; leaf < languages; ++leaf) open.push_back(leaf);
  std::uniform_int_distribution<int> hundredths(5, 120);
  for (int node = languages; node < nodes; ++node) {
    // Join two random subtrees, as a coalescent would.
    for (int side = 0; side < 2; ++side) {
      std::uniform_int_distribution<std::size_t> pick(0, open.size() - 1);
      const std::size_t at = pick(rng);
      const int child = open[at];
      open.erase(open.begin() + static_cast<std::ptrdiff_t>(at));
      tree.parent[child] = node;
      tree.length[child] = hundredths(rng) / 100.0;
      (side == 0 ? tree.left : tree.right)[node] = child;
    }
    open.push_back(node);
  }
  return tree;
}

// The path length between two leaves, summed in single precision the way a
// run of the tool would sum branch lengths read from the text.
inline float pathLength(const SampleTree& tree, int a, int b) {
  std::vector<int> above;
  for (int n = a; n != -1; n = tree.parent[n]) above.push_back(n);
  float sum = 0.0f;
  int meet = b;
  for (;; meet = tree.parent[meet]) {
    bool found = false;
    for (int n : above) found |= n == meet;
    if (found) break;
    sum += static_cast<float>(tree.length[meet]);
  }
  for (int n = a; n != meet; n = tree.parent[n]) sum += static_cast<float>(tree.length[n]);
  return sum;
}

// The series of a run over `languages` languages: pair (I, J) at entry
// (I-1)(I-2)/2 + J; the matrix value is the tree distance scaled to about
// 0..1, with noise, on a 0.01 grid. NPAIR = languages(languages-1)/2.
inline std::unique_ptr<PairSeries> realisticSeries(int languages, uint32_t seed) {
  auto pairs = std::make_unique<PairSeries>();
  const SampleTree tree = randomTree(languages, seed);
  std::mt19937 rng(seed ^ 0x9E3779B9u);
  std::normal_distribution<double> noise(0.0, 0.08);
  int32_t k = 0;
  for (int I = 2; I <= languages; ++I) {
    for (int J = 1; J < I; ++J) {
      ++k;
      const float t = pathLength(tree, I - 1, J - 1);
      double m = t / 8.0 + noise(rng);
      m = m < 0.0 ? 0.0 : m;
      pairs->treeDist[k] = t;
      // The single-precision number nearest the two-decimal value, as the
      // matrix reader gives it.
      pairs->matrixDist[k] = static_cast<float>(static_cast<double>(std::lround(m * 100)) / 100);
    }
  }
  pairs->NPAIR = k;
  return pairs;
}

// A complete input stream for `languages` languages (2 to 100) over
// randomTree(languages, seed): the list, three blank records, the matrix
// rows, one blank record and the tree text, cut into records of exactly
// 1024 characters where it is longer than one.
inline std::string inputText(int languages, uint32_t seed) {
  const SampleTree tree = randomTree(languages, seed);
  std::mt19937 rng(seed ^ 0x9E3779B9u);
  std::normal_distribution<double> noise(0.0, 0.08);
  std::string text;
  char line[64];
  for (int l = 1; l <= languages; ++l) {
    std::snprintf(line, sizeof line, " %4d   L%03d\r\n", l, l);
    text += line;
  }
  if (languages < 100) text += "    0\r\n";
  text += "\r\n\r\n\r\n";
  for (int I = 2; I <= languages; ++I) {
    text += "       ";
    for (int J = 1; J < I; ++J) {
      double m = pathLength(tree, I - 1, J - 1) / 8.0 + noise(rng);
      m = m < 0.0 ? 0.0 : m;
      std::snprintf(line, sizeof line, "%7.2f", static_cast<double>(std::lround(m * 100)) / 100);
      text += line;
    }
    text += "\r\n";
  }
  text += "\r\n";

  std::string newick;
  auto emit = [&](auto&& self, int node) -> void {
    if (node < tree.languages) {
      std::snprintf(line, sizeof line, "L%03d", node + 1);
      newick += line;
    } else {
      newick += '(';
      self(self, tree.left[node]);
      newick += ',';
      self(self, tree.right[node]);
      newick += ')';
    }
    if (tree.parent[node] != -1) {
      std::snprintf(line, sizeof line, ":%.2f", tree.length[node]);
      newick += line;
    }
  };
  if (languages > 0) emit(emit, 2 * languages - 2);
  newick += ';';
  for (std::size_t at = 0; at < newick.size(); at += 1024) {
    text += newick.substr(at, 1024);
    text += "\r\n";
  }
  return text;
}

// The series of an input file, built by the run's own phases (reading,
// tree parsing, pairing) on a memory platform; nullptr when the file cannot
// be read.
inline std::unique_ptr<PairSeries> fileSeries(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  std::ostringstream text;
  text << in.rdbuf();
  const std::string input = text.str();
  auto state = std::make_unique<RunState>();
  MemoryPlatform platform(input);
  installPlatform(&platform);
  RecordReader reader;
  readRunInput(reader, *state);
  installPlatform(nullptr);
  return std::make_unique<PairSeries>(state->pairs);
}

}  // namespace treeagree::sample

#endif  // TREEAGREE_TESTS_SUPPORT_SAMPLE_SERIES_H_
