// The written stream read back by treeagree's own record reader, list and
// matrix input, tree collection and parser: every name, distance and branch
// length of the source files must come out as the files say.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "in_process.h"
#include "input/distance_matrix.h"
#include "input/language_list.h"
#include "records/record_reader.h"
#include "stream.h"
#include "tree/tree.h"

namespace treeagree::prep {

// The command is built on the shared readers throughout.
using namespace treeagree::readers;
namespace {

struct RoundTrip {
  const char* what;
  std::string matrix;
  std::string tree;
  // What the files say, written out by hand: the names as treeagree holds
  // them, the lower triangle row by row as decimal text, and per language
  // its number of ancestors and its branch length as a plain decimal; per
  // internal node (in the order of its "(") the length above it.
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> lower;
  std::vector<int32_t> ancestors;
  std::vector<std::string> leafLengths;
  std::vector<std::string> nodeLengths;
};

std::string writtenStream(const std::string& matrixText, const std::string& treeText) {
  SourceText matrixSource("m", matrixText);
  SourceText treeSource("t", treeText);
  Diagnostics diagnostics;
  std::optional<std::string> stream;
  try {
    Matrix m = readMatrix(matrixSource, detectMatrixFormat(matrixSource.text()));
    Tree t = readNewick(treeSource);
    stream = writeStream(matrixSource, m, treeSource, t, diagnostics);
  } catch (const InputError& e) {
    ADD_FAILURE() << e.message;
  }
  EXPECT_TRUE(stream.has_value()) << diagnostics.text();
  return stream.value_or("");
}

// The single-precision value treeagree's real field gives a decimal text:
// the decimal converted to double, then to single precision.
float fieldValue(const std::string& text) {
  return static_cast<float>(std::strtod(text.c_str(), nullptr));
}

// The value treeagree's branch-length reader gives a plain decimal.
float lengthValue(const std::string& plain) {
  auto tree = std::make_unique<TreeText>();
  std::memcpy(tree->text + 1, plain.data(), plain.size());
  tree->text[plain.size() + 1] = ',';
  tree->LAST = static_cast<int32_t>(plain.size() + 1);
  int32_t POS = 1;
  return readBranchLength(*tree, POS);
}

// Returns LAST, the length of the collected tree text.
int32_t expectRoundTrip(const RoundTrip& c) {
  SCOPED_TRACE(c.what);
  const std::string stream = writtenStream(c.matrix, c.tree);
  auto languages = std::make_unique<LanguageTable>();
  auto matrix = std::make_unique<DistanceMatrix>();
  auto tree = std::make_unique<TreeText>();
  auto index = std::make_unique<TreeIndex>();
  testing::Ended ended = testing::runInProcess(stream, [&] {
    RecordReader reader;
    clearLanguageTable(*languages);
    languages->NLANG = readLanguageList(reader, *languages);
    readDistanceMatrix(reader, languages->NLANG, *matrix);
    tree->LAST = collectTreeText(reader, *tree);
    parseTree(*tree, *languages, *index);
  });
  EXPECT_FALSE(ended.status.has_value()) << ended.error;
  if (ended.status) return 0;

  const int32_t n = static_cast<int32_t>(c.names.size());
  EXPECT_EQ(languages->NLANG, n);
  for (int32_t L = 1; L <= n; ++L) {
    std::string slot(languages->slot[L], kSlotLength);
    const std::string& name = c.names[L - 1];
    EXPECT_EQ(slot, name + std::string(kSlotLength - name.size(), ' ')) << "language " << L;
    for (int32_t J = 1; J < L; ++J) {
      const std::string& text = c.lower[L - 2][J - 1];
      EXPECT_EQ(std::bit_cast<uint32_t>(matrix->entry[L][J]),
                std::bit_cast<uint32_t>(fieldValue(text)))
          << "distance " << L << "," << J << " written as " << text;
    }
    EXPECT_EQ(index->NANC[L], c.ancestors[L - 1]) << "language " << L;
    EXPECT_EQ(std::bit_cast<uint32_t>(index->LEAFLEN[L]),
              std::bit_cast<uint32_t>(lengthValue(c.leafLengths[L - 1])))
        << "length of language " << L << ", " << c.leafLengths[L - 1];
  }
  EXPECT_EQ(index->NNODE, static_cast<int32_t>(c.nodeLengths.size()));
  for (std::size_t N = 1; N <= c.nodeLengths.size(); ++N) {
    EXPECT_EQ(std::bit_cast<uint32_t>(index->NODELEN[N]),
              std::bit_cast<uint32_t>(lengthValue(c.nodeLengths[N - 1])))
        << "length of node " << N << ", " << c.nodeLengths[N - 1];
  }
  return tree->LAST;
}

TEST(RoundTrip, TreeagreeReadsWhatTheFilesSay) {
  const RoundTrip cases[] = {
      {"PHYLIP square with strict names; Newick with comments, quotes, labels, exponents",
       "    5\n"
       "Old Irish  0.0000 0.3100 0.5000 0.5500 1.2e-1\n"
       "Anglo-Saxo0.3100 0.0000 0.6000 0.7000 0.65\n"
       "O'Brien    0.5000 0.6000 0.0000 0.6000 0.7\n"
       "Ana        0.5500 0.7000 0.6000 0.0000 0.8\n"
       "Anabel     1.2e-1 0.65   0.7    0.8    0\n",
       "[&R]\n"
       "(('Old Irish':1.0E0,\n"
       "   Anglo-Saxo : 2.5e-1 [a comment] )0.95:5E-1,\n"
       "  ('O''Brien':1.2e-3,(Anabel:0.3,Ana:7.5e1)lbl:0.125)100:1.0\n"
       "):0.01;\n",
       {"Old Irish", "Anglo-Saxo", "O'Brien", "Ana", "Anabel"},
       {{"0.3100"},
        {"0.5000", "0.6000"},
        {"0.5500", "0.7000", "0.6000"},
        {"1.2e-1", "0.65", "0.7", "0.8"}},
       {2, 2, 2, 3, 3},
       {"1", "0.25", "0.0012", "75", "0.3"},
       {"0.01", "0.5", "1", "0.125"}},
      {"PHYLIP relaxed lower triangle, wrapped rows, long and UTF-8 names; lengths missing",
       "4\n"
       "Proto-Indo-European\n"
       "\xC3\x9Altimo_Sanskrit_Form 0.53700000001\n"
       "Hittite 1.5e-3\n"
       "        2.5E+1\n"
       "Tocharian_B 1e-20 -0.25 123456\n",
       "((Proto-Indo-European,Hittite:1e-40),\n"
       " (\xC3\x9Altimo_Sanskrit_Form:0.000000000000000000000000000000000000000000001,"
       "Tocharian_B:12345678901234567890.0625)[x]);",
       {"Proto-Indo", "\xC3\x9Altimo_Sa", "Hittite", "Tocharian_"},
       {{"0.53700000001"}, {"1.5e-3", "2.5E+1"}, {"1e-20", "-0.25", "123456"}},
       {2, 2, 2, 2},
       {"0", "0." + std::string(44, '0') + "1", "0." + std::string(39, '0') + "1",
        "12345678901234567890.0625"},
       {"0", "0", "0"}},
      {"CSV with quoted names holding commas, quotes and blanks",
       "\"\",\"Tok Pisin, PNG\",\"Bislama \"\"B\"\"\",Hiri Motu\r\n"
       "\"Tok Pisin, PNG\",0,0.25,0.5\r\n"
       "\"Bislama \"\"B\"\"\",0.25,0,7.5e-1\r\n"
       "Hiri Motu,0.5,0.75,0\r\n",
       "('Tok Pisin, PNG':0.5,('Bislama \"B\"':1,Hiri_Motu:2.):3.);",
       {"Tok Pisin,", "Bislama \"B", "Hiri Motu"},
       {{"0.25"}, {"0.5", "0.75"}},
       {1, 2, 2},
       {"0.5", "1", "2"},
       {"0", "3"}},
  };
  for (const RoundTrip& c : cases) expectRoundTrip(c);
}

// 100 languages listed L100, L99, ..., L1, so that every name but L100 is a
// prefix of names listed before it, and a caterpillar tree over them whose
// text takes several lines of 1024 characters.
TEST(RoundTrip, AHundredLanguagesWithPrefixNamesOverSeveralTreeLines) {
  RoundTrip c{"100 languages", "100\n", "", {}, {}, {}, {}, {}};
  for (int i = 100; i >= 1; --i) {
    const std::string name = "L" + std::to_string(i);
    c.names.push_back(name);
    c.matrix += name;
    std::vector<std::string> row;
    for (int j = 100; j > i; --j) {
      row.push_back(std::to_string((i * 7 + j * 3) % 97) + ".5e-2");
      c.matrix += " " + row.back();
    }
    c.matrix += "\n";
    if (!row.empty()) c.lower.push_back(row);
    // Node k (k = 1 for the root) holds L(101 - k) and node k + 1; the
    // deepest node, 99, holds L2 and L1.
    c.ancestors.push_back(i == 1 ? 99 : 101 - i);
    const std::string digits = std::to_string(i);
    c.leafLengths.push_back("0." + std::string(3 - digits.size(), '0') + digits + "125");
    if (i > 1) c.tree += "(" + name + ":" + digits + ".125e-3,\n";
  }
  c.tree += "L1:1.125e-3";
  for (int k = 99; k >= 1; --k) c.tree += k == 1 ? ")" : "):2.5e-1";
  c.tree += ";";
  c.nodeLengths.assign(99, "0.25");
  c.nodeLengths[0] = "0";
  EXPECT_GE(expectRoundTrip(c), 3 * 1024);
}

}  // namespace
}  // namespace treeagree::prep
