/*
 * Checks that readMatrix turns PHYLIP, CSV and NEXUS text into the expected names and cells, that
 * a file it refuses is reported at the right place, and that a Matrix keeps its texts and offsets
 * while it is changed. The table tests wrap each text in a SourceText, read it in a given format
 * and compare plain strings. Offsets become line and column through the same SourceText that was
 * read. The tests at the end call set, shift, keepOnly and dropCells directly and look at what is
 * left.
 */
#include "readers/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace treeagree::readers {
namespace {

// The cells of a matrix, a row per line, "-" for a cell the file leaves
// empty: "0.3 - -" and so on.
std::vector<std::string> cellRows(const Matrix& m) {
  std::vector<std::string> rows;
  const std::size_t n = m.languages.size();
  for (std::size_t i = 0; i < n; ++i) {
    std::string line;
    for (std::size_t j = 0; j < n; ++j) {
      // The blank goes before each cell but the first, so a row reads "0 0.3" with none at its
      // end.
      if (!line.empty()) line += ' ';
      // An empty optional differs from a zero: a diagonal cell that holds 0 prints "0", one
      // without a value prints "-".
      const std::optional<MatrixEntry> cell = m.cell(i, j);
      line += cell ? cell->text : "-";
    }
    rows.push_back(line);
  }
  return rows;
}

std::vector<std::string> names(const Matrix& m) {
  std::vector<std::string> out;
  for (const Language& l : m.languages) out.push_back(l.name);
  return out;
}

// One file that must be read. `what` names the case in a failure, and `names` and `cells` are in
// the forms that names() and cellRows() return, so `cells` has one string per language.
struct ValidCase {
  const char* what;
  std::string text;
  MatrixFormat format;
  std::vector<std::string> names;
  std::vector<std::string> cells;
};

// Each text must be detected as its format and also be read in it. A strict PHYLIP name fills ten
// characters, so in "Anglo-Saxo0.3" the value begins right after the tenth.
TEST(ReadMatrix, ReadsTheLayoutsUsersHave) {
  // The expected cells show what the reader keeps, not the full symmetric matrix. A lower PHYLIP
  // triangle written with its diagonal comes back with "-" there, while a NEXUS one keeps its 0. A
  // pair written as 0.25 above and 0.250 below keeps both texts. A decimal comma becomes a point
  // (0,0145 gives 0.0145), and NA or '?' becomes "-".
  const ValidCase cases[] = {
      {"PHYLIP square, relaxed names",
       "3\nAlpha 0 0.3 0.5\nBeta 0.3 0 0.6\nOld_Irish 0.5 0.6 0\n",
       MatrixFormat::kPhylip,
       {"Alpha", "Beta", "Old_Irish"},
       {"0 0.3 0.5", "0.3 0 0.6", "0.5 0.6 0"}},
      {"PHYLIP square, strict names with a blank and a name run into its value",
       "   3\nOld Irish 0.0 0.3 0.5\nAnglo-Saxo0.3 0.0 0.6\nWelsh     0.5 0.6 0.0\n",
       MatrixFormat::kPhylip,
       {"Old Irish", "Anglo-Saxo", "Welsh"},
       {"0.0 0.3 0.5", "0.3 0.0 0.6", "0.5 0.6 0.0"}},
      {"PHYLIP lower-triangular",
       "4\nA\nB 0.1\nC 0.2 0.3\nD 0.4 0.5 1.2e-3\n",
       MatrixFormat::kPhylip,
       {"A", "B", "C", "D"},
       {"- - - -", "0.1 - - -", "0.2 0.3 - -", "0.4 0.5 1.2e-3 -"}},
      {"PHYLIP lower-triangular with the diagonal",
       "3\nA 0\nB 0.1 0\nC 0.2 0.3 0\n",
       MatrixFormat::kPhylip,
       {"A", "B", "C"},
       {"- - -", "0.1 - -", "0.2 0.3 -"}},
      {"PHYLIP rows wrapped over lines, CR LF, a byte-order mark and blank lines",
       "\xEF\xBB\xBF 3\r\n\r\nA  0 0.3\r\n   0.5\r\nB  0.3 0\r\n 0.6\r\nC 0.5\r\n0.6 0\r\n\r\n",
       MatrixFormat::kPhylip,
       {"A", "B", "C"},
       {"0 0.3 0.5", "0.3 0 0.6", "0.5 0.6 0"}},
      {"CSV with an empty corner",
       ",A,B\nA,0,0.25\nB,0.25,0\n",
       MatrixFormat::kCsv,
       {"A", "B"},
       {"0 0.25", "0.25 0"}},
      {"CSV with a corner label",
       "language,A,B\nA,0,0.25\nB,0.25,0\n",
       MatrixFormat::kCsv,
       {"A", "B"},
       {"0 0.25", "0.25 0"}},
      {"CSV without row names",
       "A,B\n0,0.25\n0.25,0\n",
       MatrixFormat::kCsv,
       {"A", "B"},
       {"0 0.25", "0.25 0"}},
      {"CSV with row names and no corner",
       "A,B\nA,0,0.25\nB,0.25,0\n",
       MatrixFormat::kCsv,
       {"A", "B"},
       {"0 0.25", "0.25 0"}},
      {"CSV with quoted names, blanks around cells and an empty upper triangle",
       "\"\" , \"Old Irish\",\"Tok \"\"Pisin\"\", PNG\"\r\n"
       "\"Old Irish\",,\r\n\"Tok \"\"Pisin\"\", PNG\" , 0.7 ,\r\n",
       MatrixFormat::kCsv,
       {"Old Irish", "Tok \"Pisin\", PNG"},
       {"- -", "0.7 -"}},
      {"CSV filled above the diagonal where it is empty below, a pair written two ways",
       ",A,B,C\nA,0,0.5,0.25\nB,NA,0,0.6\nC,0.250,NA,0\n",
       MatrixFormat::kCsv,
       {"A", "B", "C"},
       {"0 0.5 0.25", "- 0 0.6", "0.250 - 0"}},
      {"CSV with semicolons",
       ";A;B\nA;0;1.5E-1\nB;1.5E-1;0\n",
       MatrixFormat::kCsv,
       {"A", "B"},
       {"0 1.5E-1", "1.5E-1 0"}},
      {"CSV of write.csv2: semicolons, decimal commas, NA, a byte-order mark and CR LF",
       "\xEF\xBB\xBF\"\";\"A\";\"B\";\"C\"\r\n\"A\";NA;0,0145;1,5e-2\r\n"
       "\"B\";NA;NA;0,2\r\n\"C\";NA;NA;NA\r\n",
       MatrixFormat::kCsv,
       {"A", "B", "C"},
       {"- 0.0145 1.5e-2", "- - 0.2", "- - -"}},
      {"NEXUS DISTANCES as SplitsTree writes it: labels left, both triangles",
       "#nexus\nBEGIN Taxa;\nDIMENSIONS ntax=2;\nTAXLABELS\n[1] 'A b'\n[2] C\n;\nEND;\n"
       "BEGIN Distances;\nDIMENSIONS ntax=2;\nFORMAT labels=left diagonal triangle=both;\n"
       "MATRIX\n[1] 'A b' 0 1.5e-3\n[2] C 1.5e-3 0\n;\nEND; [Distances]\n",
       MatrixFormat::kNexus,
       {"A b", "C"},
       {"0 1.5e-3", "1.5e-3 0"}},
      {"NEXUS DISTANCES, the default lower triangle with the diagonal, a missing value",
       "#NEXUS\nbegin distances; dimensions ntax=3; format missing=?;\n"
       "matrix\n A 0\n B 0.1 0\n Old_Irish ? 0.3 0\n;\nend;\n",
       MatrixFormat::kNexus,
       {"A", "B", "Old Irish"},
       {"0 - -", "0.1 0 -", "- 0.3 0"}},
      {"NEXUS DISTANCES, upper triangle without diagonal or labels, names from TAXA",
       "#NEXUS\nbegin taxa; dimensions ntax=3; taxlabels A B C; end;\n"
       "begin distances; format triangle=upper nodiagonal nolabels;\n"
       "matrix 0.1 0.2\n 0.3\n;\nend;\n",
       MatrixFormat::kNexus,
       {"A", "B", "C"},
       {"- 0.1 0.2", "- - 0.3", "- - -"}},
      {"CSV with tabs and trailing empty cells",
       "\tA\tB\t\nA\t0\t0.5\t\nB\t0.5\t0\t\n",
       MatrixFormat::kCsv,
       {"A", "B"},
       {"0 0.5", "0.5 0"}},
  };
  for (const ValidCase& c : cases) {
    // The assertions below are shared by all the cases, so a failure needs this trace to tell
    // which text caused it.
    SCOPED_TRACE(c.what);
    SourceText source("m", c.text);
    // A wrong detection is reported without stopping the case, since the read below is given the
    // expected format and not the detected one.
    EXPECT_EQ(detectMatrixFormat(source.text()), c.format);
    // The error is caught inside the loop, so that a text refused by mistake fails its own case
    // and the later ones still run.
    try {
      Matrix m = readMatrix(source, c.format);
      EXPECT_EQ(names(m), c.names);
      EXPECT_EQ(cellRows(m), c.cells);
    } catch (const InputError& e) {
      ADD_FAILURE() << e.message;
    }
  }
}

TEST(ReadMatrix, PointsAtTheNamesAndValuesInTheFile) {
  SourceText source("m", "2\nOld Irish 0 0.5\n  Welsh   0.5 0\n");
  Matrix m = readMatrix(source, MatrixFormat::kPhylip);
  // Gives an offset as "line:column", both counted from 1.
  auto at = [&source](std::size_t offset) {
    SourceText::Position p = source.position(offset);
    return std::to_string(p.line) + ":" + std::to_string(p.column);
  };
  EXPECT_EQ(at(m.languages[0].offset), "2:1");
  // The offset of a name passes over the blanks before it: 'Welsh' follows two blanks, so it
  // begins at column 3.
  EXPECT_EQ(at(m.languages[1].offset), "3:3");
  // Row 1, column 0 is the first value of Welsh: two blanks, five letters and three more blanks
  // come before it, which puts it at column 11.
  EXPECT_EQ(at(m.cell(1, 0)->offset), "3:11");
}

// One text that must be refused. Place and wording are compared as one string, so the right
// message at the wrong place fails too.
struct ErrorCase {
  std::string text;
  MatrixFormat format;
  std::string message;  // "line:column: text"
};

TEST(ReadMatrix, ReportsWhereAFileLeavesItsFormat) {
  // A header with an empty corner and the names L1 to L101, one more than the limit of 100. The
  // single row below it is also too few, but the number of languages is what must be reported.
  std::string wide = ",";
  for (int i = 1; i <= 101; ++i)
    wide.append("L").append(std::to_string(i)).append(i < 101 ? "," : "\n");
  wide += "L1,0\n";
  // A text that stops too early is reported at its end: two full PHYLIP rows of three give 4:1,
  // just after the last line break. Surplus text is reported where it begins, as the 7 at 3:7. In
  // the NEXUS case with 5 words, three labels and a lower triangle with its diagonal, 1 + 2 + 3
  // values, make the 9 words needed.
  const ErrorCase cases[] = {
      {"", MatrixFormat::kPhylip, "1:1: the matrix file is empty"},
      {"\n \n", MatrixFormat::kCsv, "1:1: the matrix file is empty"},
      {"4 4\nA\n", MatrixFormat::kPhylip,
       "1:1: the first line of a PHYLIP matrix holds only the number of languages"},
      {"  101\n", MatrixFormat::kPhylip,
       "1:3: the matrix has 101 languages; treeagree holds at most 100"},
      {"0\n", MatrixFormat::kPhylip, "1:1: the matrix has no languages"},
      {"3\nA 0 1 2\nB 1 0 3\n", MatrixFormat::kPhylip,
       "4:1: the matrix ends after 2 of its 3 rows"},
      {"2\nA 0 1\nB 1\n", MatrixFormat::kPhylip,
       "4:1: the matrix ends inside the row of 'B', after 1 of its 2 values"},
      {"2\nA 0 0.3x\nB 0.3 0\n", MatrixFormat::kPhylip, "2:5: '0.3x' is not a number"},
      {"3\nA 0 1\nB 0 1\nC 1 1\n", MatrixFormat::kPhylip,
       "3:1: the row of 'A' has 2 values, but a square matrix of 3 languages needs 3"},
      {"2\nA 0 1\nB 1 0 7\n", MatrixFormat::kPhylip,
       "3:7: the row of 'B' has more than the 2 values of a square matrix of 2 languages"},
      {"2\nA\nB 1\nC 2\n", MatrixFormat::kPhylip,
       "4:1: text after the last of the 2 rows of the matrix"},
      {"A,B\n", MatrixFormat::kCsv, "2:1: the matrix has a header but no rows"},
      {wide, MatrixFormat::kCsv, "1:1: the matrix has 101 languages; treeagree holds at most 100"},
      {",A,,C\nA,0\n", MatrixFormat::kCsv, "1:4: column 3 has no name"},
      {",A,B\nA,0,1\nC,1,0\n", MatrixFormat::kCsv,
       "3:1: row 2 is named 'C', but language 2 of the header is 'B'"},
      {",A,B\nA,0,1,5\nB,1,0\n", MatrixFormat::kCsv, "2:7: row 1 has more than 2 values"},
      {",A,B\nA,0,n/a\nB,1,0\n", MatrixFormat::kCsv, "2:5: 'n/a' is not a number"},
      {",A,B\nA,0,1\nB,1,0\nC,1,0\n", MatrixFormat::kCsv,
       "4:1: the matrix has more rows than its 2 languages"},
      {",A,B\nA,0,1\n", MatrixFormat::kCsv, "3:1: the matrix has only 1 row for its 2 languages"},
      {",\"A,B\nA,0\n", MatrixFormat::kCsv, "1:2: a quoted field is not closed"},
      {",\"A\"x,B\n", MatrixFormat::kCsv, "1:5: text after the closing quote of a field"},
      {"2\nA\nB 1\n", MatrixFormat::kNexus,
       "1:1: the file does not begin with '#NEXUS', as a NEXUS file does"},
      {"#NEXUS\nbegin taxa; taxlabels A B; end;\n", MatrixFormat::kNexus,
       "1:1: the NEXUS file has no DISTANCES block to read a matrix from"},
      {"#NEXUS\nbegin distances; dimensions ntax=3", MatrixFormat::kNexus,
       "2:18: the file ends inside a command that has no ';'"},
      {"#NEXUS\nbegin distances; dimensions ntax=101; end;", MatrixFormat::kNexus,
       "2:34: the matrix has 101 languages; treeagree holds at most 100"},
      {"#NEXUS\nbegin distances; dimensions ntax=3; matrix A 0 B 1 0; end;", MatrixFormat::kNexus,
       "2:53: the matrix holds 5 words, but 3 languages in this FORMAT need 9; is the FORMAT of "
       "the block right (TRIANGLE, DIAGONAL, LABELS)?"},
      {"#NEXUS\nbegin distances; dimensions ntax=2; matrix A 0 B x 0; end;", MatrixFormat::kNexus,
       "2:50: 'x' is not a number; is the FORMAT of the block right (TRIANGLE, DIAGONAL, "
       "LABELS)?"},
      {"#NEXUS\nbegin distances; dimensions ntax=2; matrix A 0 B 1 0 C; end;",
       MatrixFormat::kNexus,
       "2:54: text after the last of the 2 rows of the matrix; is the FORMAT of the block right "
       "(TRIANGLE, DIAGONAL, LABELS)?"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.text);
    SourceText source("m", c.text);
    try {
      readMatrix(source, c.format);
      // Reached only if readMatrix accepts the text. Without it, a refusal that went missing would
      // pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const InputError& e) {
      SourceText::Position p = source.position(e.offset);
      EXPECT_EQ(std::to_string(p.line) + ":" + std::to_string(p.column) + ": " + e.message,
                c.message);
    }
  }
}

// A cell keeps its digits as written, not a binary value: a decimal just
// above the midpoint of two floats rounds first to the double at that
// midpoint and then, ties to even, to the lower float, as treeagree takes
// it, where a direct rounding would take the upper one.
TEST(Matrix, KeepsEveryDigitOfACellWhereverItIsSet) {
  const SourceText source("m.phy",
                          "2\nA 0 1.00000005960464477539062500000001\nB 1.000000059604644775390625 0\n");
  Matrix m = readMatrix(source, MatrixFormat::kPhylip);
  const std::optional<MatrixEntry> upper = m.cell(0, 1);
  // Stops the test here if the cell is empty, since the lines below dereference it.
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->text, "1.00000005960464477539062500000001");
  // The step from 1 to the next float is 2^-23, so 1 + 2^-24 is the midpoint. The last digit of
  // the text is far too small to move the double away from it.
  EXPECT_EQ(nearestDouble(upper->value), 1.0 + std::ldexp(1.0, -24));
  EXPECT_EQ(singleValue(upper->value), 1.0f);
  // The two texts round to the same double, so only a comparison of the decimals themselves can
  // tell them apart.
  EXPECT_FALSE(sameValue(upper->value, m.cell(1, 0)->value));

  // Cells set out of order and set again keep the texts of the others.
  Matrix s;
  // Columns 3, 1 and 2 are set in that order, so a cell has to be put before one already in its
  // row.
  s.set(0, 3, "0.3", 30);
  s.set(0, 1, "0.1", 10);
  s.set(0, 2, "0.2", 20);
  // The new text is longer than the "0.1" it replaces, and the next one is shorter than its "0.3".
  // Column 2, between them, must come through both changes unharmed.
  s.set(0, 1, "0.1250", 11);
  s.set(0, 3, "3", 31);
  s.set(1, 0, "7E-3", 70);
  std::vector<std::string> texts;
  for (std::size_t j = 0; j < 4; ++j) texts.emplace_back(s.text(0, j));
  // Column 0 was never set, and its text is empty.
  EXPECT_EQ(texts, (std::vector<std::string>{"", "0.1250", "0.2", "3"}));
  EXPECT_EQ(s.cell(0, 1)->offset, 11u);
  EXPECT_EQ(s.cell(0, 3)->offset, 31u);
  // Six calls of set leave four cells, because two of them replaced a cell that was there.
  EXPECT_EQ(s.filled(), 4u);
  // A shift moves the point of the value as written and spells it anew.
  s.shift(-2);
  // 0.1250 moved by two places is 0.001250, spelled without the trailing zero.
  EXPECT_EQ(s.cell(0, 1)->text, "0.00125");
  // The exponent form shifts as well: 7E-3 becomes 0.00007, compared here by value and not by
  // spelling.
  EXPECT_TRUE(sameValue(s.cell(1, 0)->value, *parseDecimal("0.00007")));
  // text() still gives the digits as they were set; the shift shows in what cell() returns.
  EXPECT_EQ(s.text(0, 1), "0.1250");
}

// Leaving languages out keeps every cell between the others, from either
// triangle, with its text and offset.
TEST(Matrix, KeepsTheCellsOfTheLanguagesKept) {
  const SourceText source("m.csv", ",A,B,C,D\nA,0,0.5,0.25,1\nB,NA,0,0.6,2\nC,0.250,NA,0,3\nD,1,2,3.5,0\n");
  Matrix m = readMatrix(source, MatrixFormat::kCsv);
  // One flag per language, in their order. B goes, so C moves from index 2 to 1 and D from 3 to 2.
  m.keepOnly({true, false, true, true});
  EXPECT_EQ(names(m), (std::vector<std::string>{"A", "C", "D"}));
  // 0.25 above the diagonal and 0.250 below it are the same pair, and each stays on its own side.
  EXPECT_EQ(cellRows(m), (std::vector<std::string>{"0 0.25 1", "0.250 0 3", "1 3.5 0"}));
  // Cell (1, 0) was (2, 0) before B left. The search finds the right place because the 0.25 in the
  // row of A is followed by a comma, not by a 0.
  EXPECT_EQ(m.cell(1, 0)->offset, source.text().find("0.250"));
  // Both NA cells were in the row or the column of B, so all 3 x 3 cells that remain are filled,
  // the diagonal included.
  EXPECT_EQ(m.filled(), 9u);
}

// Dropped cells keep the languages for the leaves' matching, and a cell read
// after is an error, not an empty cell.
TEST(Matrix, KeepsTheLanguagesOfDroppedCells) {
  const SourceText source("m.phy", "3\nA 0 1 2\nB 1 0 3\nC 2 3 0\n");
  Matrix m = readMatrix(source, MatrixFormat::kPhylip);
  // Makes sure there are cells to begin with, so that the false after dropCells is its doing.
  ASSERT_TRUE(m.holdsCells());
  m.dropCells();
  EXPECT_FALSE(m.holdsCells());
  EXPECT_EQ(names(m), (std::vector<std::string>{"A", "B", "C"}));
  // The offsets of the names must last too: "C 2" occurs only where the third row begins.
  EXPECT_EQ(m.languages[2].offset, source.text().find("C 2"));
  // These are logic errors and not InputErrors: the fault is in the order of the calls, not in the
  // file.
  EXPECT_THROW(m.cell(1, 0), std::logic_error);
  EXPECT_THROW(m.distanceText(2, 1), std::logic_error);
  EXPECT_THROW(m.filled(), std::logic_error);
  // The callback does nothing, so the exception can only come from forEachPair itself.
  EXPECT_THROW(m.forEachPair([](std::size_t, std::size_t, const Matrix::Pair&) {}),
               std::logic_error);
  // Choosing languages moves cells, so it is refused as well, although the languages are still
  // there.
  EXPECT_THROW(m.keepOnly({true, true, false}), std::logic_error);
}

}  // namespace
}  // namespace treeagree::readers
