/*
 * Feeds small tree files, held in memory, to the reader and checks the trees, numbers, names and
 * error positions that come out. One helper drains the reader tree by tree; the other cuts the
 * texts out first and parses them afterwards in reverse, and one test demands that both give the
 * same result. Trees are compared as strings from shape(), errors as "line:column: message", so a
 * change of wording or column fails here as a change of parsing does. The last tests bound how
 * much input is taken when no ';' comes.
 */
#include "readers/tree_file.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "readers/test_trees.h"

namespace treeagree::readers {
namespace {

using testing::shape;

// What one pass over a file gave. An error does not empty the lists: they keep the trees that came
// before it.
struct Read {
  std::vector<std::string> names;
  std::vector<std::string> shapes;
  std::string error;  // "line:column: message"
};

// Only FileError is turned into text; an exception of another type escapes and fails the test that
// called.
Read readAll(const std::string& text, TreeReaderOptions options = {}) {
  Read r;
  TreeFileReader reader("t", memoryByteSource(text), options);
  try {
    while (std::optional<TreeEntry> entry = reader.next()) {
      r.names.push_back(std::to_string(entry->index) + "=" + entry->name);
      r.shapes.push_back(shape(entry->tree));
    }
  } catch (const FileError& e) {
    r.error = std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message;
  }
  return r;
}

TEST(TreeFileReader, ReadsEveryTreeOfANewickFileOneAtATime) {
  // The byte-order mark is skipped before the first tree. The [&R] stays in the second tree's
  // text, since blanks alone are skipped between Newick trees.
  Read r = readAll("\xEF\xBB\xBF(A:1,B:2);\r\n[&R] (A:3,'B c':4)x:0;\n\n(A,B);");
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.names, (std::vector<std::string>{"1=", "2=", "3="}));
  // Nodes stand in preorder, "(" for an internal node with its length after it. The root's label x
  // does not show, and its length 0 does.
  EXPECT_EQ(r.shapes, (std::vector<std::string>{"( A:1 B:2", "(:0 A:3 B c:4", "( A B"}));
}

TEST(TreeFileReader, ReadsNexusTreesWithTranslateAndTaxa) {
  const std::string nexus =
      "#NEXUS\n"
      "[written by hand]\n"
      "BEGIN TAXA;\n  DIMENSIONS NTAX=3;\n  TAXLABELS Old_Irish 'Welsh' Breton;\nEND;\n"
      "begin characters; matrix A 0101; end;\n"
      "BEGIN TREES;\n"
      "  TRANSLATE 1 Old_Irish, 2 'Welsh', 3 Breton;\n"
      "  TREE tree_1 = [&R] ((1:0.5,2:1e-1):2,3:1);\n"
      "  tree * 'second one' = [&U] ((2,3),1);\n"
      "END;\n"
      "begin trees;\n  tree plain = ((1:1,2:1):1,3:2);\nend;\n";
  // The characters block is passed over, yet its "end;" must still be seen, or the TREES block
  // after it would not be entered properly.
  Read r = readAll(nexus);
  EXPECT_EQ(r.error, "");
  // Numbering runs on across TREES blocks, so the only tree of the second block is 3.
  EXPECT_EQ(r.names, (std::vector<std::string>{"1=tree 1", "2=second one", "3=plain"}));
  EXPECT_EQ(r.shapes, (std::vector<std::string>{"( (:2 Old Irish:0.5 Welsh:1e-1 Breton:1",
                                                "( ( Welsh Breton Old Irish",
                                                // A later block without TRANSLATE numbers
                                                // its leaves by the TAXA block.
                                                "( (:1 Old Irish:1 Welsh:1 Breton:2"}));
}

TEST(TreeFileReader, ReadsTheAnnotationsOfBeastAndMrBayes) {
  const std::string nexus =
      "#NEXUS\r\nBegin trees;\r\n\tTranslate\r\n\t\t1 'Old Irish',\r\n\t\t2 Welsh,\r\n"
      "\t\t3 Breton\r\n\t\t;\r\n"
      "tree STATE_0 [&lnP=-1234.5,posterior=-1200] = [&R] ((1[&rate=1.0]:12.5[&length=1],"
      "2[&rate=0.9]:1.25E1):3[&height_95%_HPD={1,2}],3:15.5);\r\n"
      "   tree con_50_majrule = [&U] ((1:0.1[&prob=1.0e+00],2:0.2)[&prob=0.9]:0.3,3:0.4);\r\n"
      "End;\r\n";
  Read r = readAll(nexus);
  EXPECT_EQ(r.error, "");
  // The first tree has a comment between its name and the "="; its commas and its own "=" must not
  // be taken for parts of the command.
  EXPECT_EQ(r.names, (std::vector<std::string>{"1=STATE 0", "2=con 50 majrule"}));
  EXPECT_EQ(r.shapes, (std::vector<std::string>{"( (:3 Old Irish:12.5 Welsh:1.25E1 Breton:15.5",
                                                "( (:0.3 Old Irish:0.1 Welsh:0.2 Breton:0.4"}));
}

TEST(TreeFileReader, ReadsApesUnquotedNamesWithBlanksInTranslate) {
  // R's write.nexus writes each pair on its own line, the name unquoted.
  const std::string nexus =
      "#NEXUS\nBEGIN TREES;\n\tTRANSLATE\n\t\t1\tOld Norse,\n\t\t2\tOld  High German,\n"
      "\t\t3\tProto_Germanic,\n\t\t4\t'Middle Dutch'\n\t;\n"
      "\tTREE * UNTITLED = [&R] ((1:1,2:2):3,3:4);\nEND;\n";
  Read r = readAll(nexus);
  EXPECT_EQ(r.error, "");
  // The two blanks in "Old  High German" survive because the gap between words is copied from the
  // source. Label 4 of the table names no leaf of this tree, which is no error.
  EXPECT_EQ(r.shapes, (std::vector<std::string>{"( (:3 Old Norse:1 Old  High German:2 Proto "
                                                "Germanic:4"}));
}

TEST(TreeFileReader, ReadsTreesThatCrossTheReadWindow) {
  std::string text;
  std::string big = "(A:1";
  while (big.size() < 200000) big += ",B:0.25";
  // Each tree is now 200004 bytes, and a window holds at most 65536, so each spans at least four
  // windows.
  big += ");\n";
  for (int k = 0; k < 3; ++k) text += big;
  Read r = readAll(text);
  EXPECT_EQ(r.error, "");
  ASSERT_EQ(r.shapes.size(), 3u);
  // The third tree begins at byte 400008, no multiple of 65536, so where reads fill the window its
  // breaks fall at other places than in the first.
  EXPECT_EQ(r.shapes[0], r.shapes[2]);
}

TEST(TreeFileReader, PointsItsErrorsIntoTheWholeFile) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "1:1: the tree file holds no tree"},
      {"  \n\n", "3:1: the tree file holds no tree"},
      {"(A:1,B:2);\n(A:1,B:x);\n", "2:8: 'x' is not a branch length"},
      {"(A:1,B:2);\n  (A:1,B:2)\n", "3:1: the tree does not end with ';'"},
      {"#NEXUS\nbegin trees;\n tree a = (A,B);\n", "4:1: the file ends inside the block 'trees' (no 'END;')"},
      {"#NEXUS\nbegin taxa; taxlabels A B; end;\n", "3:1: the NEXUS file holds no TREES block with a tree"},
      {"#NEXUS\nbegin trees;\n tree a (A,B);\nend;\n",
       "3:2: expected TREE NAME = followed by the tree"},
      {"#NEXUS\nbegin trees;\n translate 1 A, 2;\nend;\n",
       "3:17: TRANSLATE takes pairs of a leaf label and a name, separated by ','"},
      // The words of one name stand on one line, unquoted.
      {"#NEXUS\nbegin trees;\n translate 1 A\n B, 2 C;\nend;\n",
       "4:2: expected ',' between the pairs of TRANSLATE"},
      {"#NEXUS\nbegin trees;\n translate 1 A 'B', 2 C;\nend;\n",
       "3:16: expected ',' between the pairs of TRANSLATE"},
      {"#NEXUS\nbegin trees;\n translate 1 'A' B, 2 C;\nend;\n",
       "3:18: expected ',' between the pairs of TRANSLATE"},
      {"#NEXUS\nbegin trees;\n tree a = (A,B;\nend;\n", "3:15: ';' with 1 '(' not closed"},
      {"#NEXT\n(A,B);", "1:1: the file begins with '#' but not with '#NEXUS'"},
  };
  for (const auto& c : cases) EXPECT_EQ(readAll(c.text).error, c.error) << c.text;
}

// The trees of `text` cut from it to the end first, then read, the last
// first: as readAll gives them when nothing in a tree's text depends on the
// reader's state when the tree is read. The first error in the file's order
// is the one told, a tree's own or one met cutting the trees after it.
Read cutThenRead(const std::string& text) {
  Read r;
  TreeFileReader reader("t", memoryByteSource(text));
  std::vector<TreeText> texts;
  std::string cutError;
  try {
    while (std::optional<TreeText> t = reader.nextText()) texts.push_back(std::move(*t));
  } catch (const FileError& e) {
    cutError = std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message;
  }
  // An entry stays empty where reading its tree threw; the loop that collects results stops before
  // touching it.
  std::vector<std::optional<TreeEntry>> entries(texts.size());
  std::vector<std::string> errors(texts.size());
  // The test comes before the decrement, so the unsigned index ends after 0 and an empty list runs
  // no step.
  for (std::size_t k = texts.size(); k-- > 0;) {
    try {
      entries[k] = readTreeText(texts[k]);
    } catch (const FileError& e) {
      errors[k] = std::to_string(e.line) + ":" + std::to_string(e.column) + ": " + e.message;
    }
  }
  // Holds only if no cut tree fails: cutting stops at its first error, so every tree already cut
  // lies before it in the file.
  r.error = cutError;
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (!errors[k].empty()) {
      r.error = errors[k];
      break;
    }
    r.names.push_back(std::to_string(entries[k]->index) + "=" + entries[k]->name);
    r.shapes.push_back(shape(entries[k]->tree));
  }
  return r;
}

TEST(TreeFileReader, CutsTreesToBeReadLaterAsTheyAreReadAtOnce) {
  const std::string cases[] = {
      "(A:1,B:2);\n[&R] (A:3,'B c':4)x:0;\n\n(A,B);",
      // Each tree keeps the table of its own block, however many follow.
      "#NEXUS\nbegin taxa; taxlabels P Q R; end;\n"
      "begin trees; translate 1 A, 2 B, 3 C; tree one = ((1,2),3); end;\n"
      "begin trees; tree two = ((1,2),3); translate 1 X, 2 Y, 3 Z; tree three = ((3,2),1); end;\n"
      "begin taxa; taxlabels S T U; end;\nbegin trees; tree four = (1,(2,3)); end;\n",
      // Errors inside a tree, in the order of the file: a later one and one
      // met cutting the trees after it are not told first.
      "(A,B);\n(A,B;\n(A,x:y);\n",
      "(A,B);\n(A,:y);\n#junk",
      "(A,B);\n(A,B);\n(A:1,B:2)\n",
      "A B C\n1 2 3;\n",
      "#NEXUS\nbegin trees;\n tree a = (A,B;\n tree b = (A,B);\n translate 1 A, 1 B;\nend;\n",
      "#NEXUS\nbegin trees;\n tree a = (A,B);\n translate 1 A, 1 B;\n tree b = (A,B;\nend;\n",
  };
  for (const std::string& text : cases) {
    const Read atOnce = readAll(text);
    const Read later = cutThenRead(text);
    EXPECT_EQ(later.error, atOnce.error) << text;
    EXPECT_EQ(later.names, atOnce.names) << text;
    EXPECT_EQ(later.shapes, atOnce.shapes) << text;
  }
  // Agreement alone would not show that the labels are right, so they are pinned here. Tree two
  // precedes its block's TRANSLATE and takes P Q R from the TAXA block; tree four takes S T U from
  // the later one.
  EXPECT_EQ(readAll(cases[1]).shapes,
            (std::vector<std::string>{"( ( A B C", "( ( P Q R", "( ( Z Y X", "( S ( T U"}));
  EXPECT_EQ(readAll(cases[2]).error, "2:5: ';' with 1 '(' not closed");
}

TEST(TreeFileReader, StopsAtItsLimitOnAFileWithoutSemicolons) {
  TreeReaderOptions options;
  options.maxTreeBytes = std::size_t{1} << 20;
  Read r = readAll("(A:1,B:2);\n" + std::string(3 << 20, 'x'), options);
  // The error points to where the unfinished tree begins, not to where the limit was reached.
  EXPECT_EQ(r.error, "2:1: no ';' ends this tree within 1 MiB; a tree longer than that is not read");
}

// Junk without end: what a reader is given when a user names a disk image.
class EndlessJunk final : public ByteSource {
 public:
  std::size_t read(char* buffer, std::size_t size) override {
    // Counting from served_ keeps the pattern unbroken across calls. It holds no ';', and no quote
    // or '[' that could hide one.
    for (std::size_t k = 0; k < size; ++k) buffer[k] = "(x,y"[(served_ + k) % 4];
    served_ += size;
    return size;
  }
  std::size_t served_ = 0;
};

TEST(TreeFileReader, RefusesAFileThatWasNotOpened) {
  // A null source is accepted at construction; the error comes with the first byte asked for.
  TreeFileReader reader("t", nullptr);
  EXPECT_THROW(reader.next(), FileError);
}

TEST(TreeFileReader, StopsAtItsLimitOnEndlessInput) {
  TreeReaderOptions options;
  options.maxTreeBytes = std::size_t{1} << 20;
  auto junk = std::make_unique<EndlessJunk>();
  // Taken before the move; the reader owns the source and outlives the last use of this pointer.
  EndlessJunk* served = junk.get();
  TreeFileReader reader("t", std::move(junk), options);
  EXPECT_THROW(reader.next(), FileError);
  // The limit is 16 windows of 65536 bytes, and the byte that exceeds it needs a 17th: 1114112
  // bytes served, under the bound of 1179648.
  EXPECT_LT(served->served_, options.maxTreeBytes + (std::size_t{1} << 17));
}

}  // namespace
}  // namespace treeagree::readers
