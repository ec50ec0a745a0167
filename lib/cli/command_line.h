// The command line of treeagree-prep and treeagree-stats, read one way in
// both: GNU-style options, the help, and the usage errors.
//
//   std::string matrix;
//   bool prune = false;
//   cli::CommandLine line{"treeagree-stats", "Usage: ...\n", "Exit status: ...\n",
//                         {cli::matrixOption(matrix), cli::pruneOption(prune, "...")}};
//   switch (line.parse(args)) {  // throws cli::UsageError
//     case cli::Request::kHelp: out = line.help(); ...
//
// Options are read left to right as getopt_long reads them: a value follows
// its option as the next argument, or joined with '=' to a long option, or
// right after a short letter ("-mFILE"); "--" ends the options. Each option
// may be given once; an empty value is refused; --help and --version act
// where they stand. A long option that is not known is answered with the
// nearest known one ("did you mean '--matrix'?"), and an argument that is
// no option with the option it needs ("give the matrix as '-m m.phy'").
#ifndef TREEAGREE_LIB_CLI_COMMAND_LINE_H_
#define TREEAGREE_LIB_CLI_COMMAND_LINE_H_

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace treeagree::cli {

struct Option {
  char letter = 0;    // the short form ('m' for -m), 0 for none
  std::string name;   // the long form without its dashes ("matrix")
  std::string value;  // the value's name in the help ("FILE"); empty for a flag
  std::string help;   // what it does, for --help
  // Checks and keeps the value ("" for a flag); throws UsageError naming
  // the option when the value is bad.
  std::function<void(const std::string& value)> take;
};

// A file an argument that is no option may be meant as: the option that
// takes it, and whether it was given.
struct FileOption {
  std::string what;  // "the matrix"
  char letter;       // 'm'
  std::string name;  // "matrix"
};

enum class Request { kRun, kHelp, kVersion };

struct CommandLine {
  std::string program;  // "treeagree-stats"
  std::string usage;    // the help before the options: "Usage: ..." and what the tool does
  std::string footer;   // the help after the options
  std::vector<Option> options;  // --help and --version come with every command line
  std::vector<FileOption> files;  // what an argument that is no option may be meant as
  // Options no longer taken ("-f", "--format"), each with the message that
  // says what to give instead.
  std::vector<std::pair<std::string, std::string>> retired;

  // Reads `args` (without the program name), calling each option's take();
  // throws UsageError.
  Request parse(const std::vector<std::string>& args) const;
  std::string help() const;
};

// The long option nearest to `given` ("--matrx"), for "did you mean": one
// that `given` begins (at least three letters), else one within an edit
// distance of a third of its length (at least 1, at most 3); empty when
// none is near or two are equally near.
std::string nearestOption(std::string_view given, const std::vector<std::string>& names);

// The number of single-letter insertions, deletions, substitutions and
// swaps of neighbours that turn `a` into `b`.
std::size_t editDistance(std::string_view a, std::string_view b);

}  // namespace treeagree::cli

#endif  // TREEAGREE_LIB_CLI_COMMAND_LINE_H_
