/*
 * Runs the whole command in-process against files held in memory, checking exit status, document,
 * output files and messages. Memory supplies the callbacks of StatsIo and records what comes back
 * through them; its poll counter lets a test stop a run at a chosen poll. Output files are
 * recorded on commit only, so an empty `written` shows that nothing was completed.
 */
#include "stats.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace treeagree::stats {
namespace {

const char* const kMatrix =
    "5\n"
    "a 0 1 2 3 4\n"
    "b 1 0 2 3 4\n"
    "c 2 2 0 3 4\n"
    "d 3 3 3 0 4\n"
    "e 4 4 4 4 0\n";
// The path lengths are twice the matrix's distances: a to b is 1 + 1 = 2 against 1, c to d is 2 +
// 1 + 3 = 6 against 3. Tree and matrix thus order the pairs of languages alike.
const char* const kTree = "((((a:1,b:1):1,c:2):1,d:3):1,e:4);\n";

// Files in memory; what the run writes, kept.
struct Memory {
  std::map<std::string, std::string> files{{"m.phy", kMatrix}, {"t.nwk", kTree}};
  std::map<std::string, std::string> written;  // committed output files
  std::string out, err;
  int polls = 0;
  int cancelAfter = -1;  // polls before the check says stop; -1 never

  // Text gathers in the sink and reaches `written` in commit(), so a sink dropped without a commit
  // leaves no trace. It refers to its Memory, which must outlive it.
  class Sink : public OutputSink {
   public:
    Sink(Memory& memory, std::string path) : memory_(memory), path_(std::move(path)) {}
    bool write(std::string_view text) override {
      text_ += text;
      return true;
    }
    bool commit(std::string&) override {
      memory_.written[path_] = text_;
      return true;
    }

   private:
    Memory& memory_;
    std::string path_, text_;
  };

  // The callbacks capture `this`, so the Memory must stay alive and in place while the StatsIo is
  // used.
  StatsIo io(bool withCancel) {
    StatsIo io;
    io.read = [this](const std::string& path, std::size_t, std::string& bytes,
                     std::string& error) {
      // Checked first because operator[] would add an empty file under a missing name.
      if (!files.count(path)) {
        error = "No such file or directory";
        return false;
      }
      bytes = files[path];
      return true;
    };
    io.open = [this](const std::string& path,
                     std::string& error) -> std::unique_ptr<readers::ByteSource> {
      if (!files.count(path)) {
        error = "No such file or directory";
        return nullptr;
      }
      return readers::memoryByteSource(files[path]);
    };
    io.reopenable = [](const std::string&) { return true; };
    io.create = [this](const std::string& path, std::string&) -> std::unique_ptr<OutputSink> {
      return std::make_unique<Sink>(*this, path);
    };
    io.out = [this](std::string_view text) {
      out += text;
      return true;
    };
    io.err = [this](std::string_view text) { err += text; };
    // The counter is compared before it goes up: with cancelAfter = 3, polls 0, 1 and 2 go on and
    // the fourth call stops the run, as do later ones. At -1 the test ends early and polls are not
    // counted.
    if (withCancel) io.cancelled = [this] { return cancelAfter >= 0 && polls++ >= cancelAfter; };
    return io;
  }
};

TEST(RunStats, InProcessRunGivesTheDocumentAndFiles) {
  Memory plain;
  const std::vector<std::string> args = {"-m", "m.phy", "-t", "t.nwk", "-p", "99", "--null",
                                         "null.tsv", "-f", "tsv", "-j", "2"};
  ASSERT_EQ(runStats(args, plain.io(false)), cli::kExitOk) << plain.err;
  EXPECT_NE(plain.out.find("GAMMA"), std::string::npos);
  EXPECT_EQ(plain.err, "");
  ASSERT_EQ(plain.written.count("null.tsv"), 1u);
  // The comment line with the seed and alternative, then the columns.
  const std::string& null = plain.written["null.tsv"];
  const std::string first = null.substr(0, null.find('\n'));
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(first.rfind("# treeagree-stats ", 0), 0u) << first;
  EXPECT_TRUE(first.ends_with(" seed=20261222 alternative=greater")) << first;
  // Starts after the first line's newline. The 31 characters are 27 for the column line with its
  // newline and 4 for "1\t1\t", the start of the row for tree 1, permutation 1.
  EXPECT_EQ(null.compare(first.size() + 1, 31, "tree\tpermutation\tGAMMA\tTAU\n1\t1\t"), 0)
      << null.substr(0, 120);

  // A cancellation check that never stops gives the same bytes.
  Memory checked;
  ASSERT_EQ(runStats(args, checked.io(true)), cli::kExitOk);
  EXPECT_EQ(checked.out, plain.out);
  EXPECT_EQ(checked.written, plain.written);
}

TEST(RunStats, CancelledRunWritesNothing) {
  // Stopped while counting a run of many permutations (the fourth poll
  // comes during the permutations), and while reading the trees.
  struct Case {
    int after;
    std::vector<std::string> files;
  };
  for (const Case& c : {Case{3, {}}, Case{1, {"--null", "null.tsv", "--plot", "p.svg"}}}) {
    Memory memory;
    memory.cancelAfter = c.after;
    // The permutations are so many that the run is still going when the stopping poll comes.
    std::vector<std::string> args = {"-m", "m.phy", "-t", "t.nwk", "-p", "100000000", "-f",
                                     "json"};
    args.insert(args.end(), c.files.begin(), c.files.end());
    EXPECT_EQ(runStats(args, memory.io(true)), cli::kExitCancelled) << c.after;
    EXPECT_EQ(memory.out, "") << c.after;
    EXPECT_TRUE(memory.written.empty()) << c.after;
  }
}

TEST(RunStats, MessagesGoToTheErrorSink) {
  Memory memory;
  // The `read` callback fails for the unknown name, and its error text must come out unchanged
  // after the path in the message.
  EXPECT_EQ(runStats({"-m", "missing.phy", "-t", "t.nwk"}, memory.io(false)),
            cli::kExitBadUsage);
  EXPECT_EQ(memory.err,
            "treeagree-stats: cannot read missing.phy: No such file or directory\n");
  EXPECT_EQ(memory.out, "");
}

}  // namespace
}  // namespace treeagree::stats
