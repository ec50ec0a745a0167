// The treeagree-stats command, in-process: its arguments, the files it
// reads and writes reached through callbacks, standard output and error as
// sinks, and a cancellation check. The executable passes the system's files
// and streams (main.cc); a binding passes its own.
//
//   treeagree::stats::StatsIo io = treeagree::stats::systemIo();  // or your own
//   std::string document, messages;
//   io.out = [&](std::string_view text) { document += text; return true; };
//   io.err = [&](std::string_view text) { messages += text; };
//   io.errIsTerminal = false;                      // no progress bar
//   io.cancelled = [] { return interruptPending(); };  // the host's Ctrl-C / Esc
//   int status = treeagree::stats::runStats(
//       {"--matrix", "m.phy", "--tree", "t.nwk", "-p", "9999", "--format", "json"}, io);
//   if (status == treeagree::cli::kExitCancelled) ...  // nothing was written
//   else if (status != 0) ...                          // `messages` says why
//
// Exit status: kExitOk, kExitBadData, kExitBadUsage (cli/exit_status.h) and
// kExitCancelled for a run the cancellation check stopped.
#ifndef TREEAGREE_TOOLS_STATS_STATS_H_
#define TREEAGREE_TOOLS_STATS_STATS_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/exit_status.h"
#include "readers/byte_source.h"

namespace treeagree::stats {

// An output file being written (--null, --plot). It appears at its name
// only when commit() succeeds; destroyed without a commit, it leaves
// nothing behind.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual bool write(std::string_view text) = 0;
  // Completes the file; false with the reason in `error` when it cannot.
  virtual bool commit(std::string& error) = 0;
};

// Every callback but `cancelled` must be set.
struct StatsIo {
  // The file at `path` ("-": standard input) read whole, at most `maxBytes`
  // (the matrix, the stream); false with the system's reason in `error`.
  std::function<bool(const std::string& path, std::size_t maxBytes, std::string& bytes,
                     std::string& error)>
      read;
  // A tree file, read as it is parsed; null with the reason in `error`.
  std::function<std::unique_ptr<readers::ByteSource>(const std::string& path, std::string& error)>
      open;
  // Whether the file at `path` can be opened a second time with the same
  // bytes (a regular file, not standard input or a pipe): a burn-in in
  // percent counts the trees first.
  std::function<bool(const std::string& path)> reopenable;
  // An output file begun at `path`; null with the reason in `error`.
  std::function<std::unique_ptr<OutputSink>(const std::string& path, std::string& error)> create;
  // Standard output: false when it cannot be written (the run then fails
  // with status 2, telling the system's reason from errno). An empty text
  // asks for what was written to be flushed: it comes at the end of the
  // document, whose failure to reach its file is then reported.
  std::function<bool(std::string_view text)> out;
  // Standard error. Called from the calling thread, and, when
  // `errIsTerminal`, from the progress bar's thread too (never both at once).
  std::function<void(std::string_view text)> err;
  // Draws a progress bar on `err` for a run that takes more than a second
  // (and --no-progress is not given).
  bool errIsTerminal = false;
  // Polled on the calling thread only, about every 20 ms while counting and
  // between trees: true stops the run. A cancelled run returns
  // kExitCancelled, commits no output file and hands nothing to `out`: with
  // a cancellation check the document goes to `out` whole at the end of the
  // run (or, at a tree that cannot be counted, the rows before it, as the
  // executable writes them); without one (the executable) row by row as the
  // trees are done. A single count (one tree, one permutation) is not
  // interrupted.
  std::function<bool()> cancelled;
};

// The system's files, standard output and standard error (isatty tells
// `errIsTerminal`), and no cancellation check: a signal ends the
// executable, removing its temporary files (files.h).
StatsIo systemIo();

// Runs the command with `args` (without the program name).
int runStats(const std::vector<std::string>& args, const StatsIo& io);

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_STATS_H_
