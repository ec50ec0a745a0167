/*
 * Carries one run of treeagree-stats from its arguments to an exit status. runStats collects the
 * options as text; Run checks them in parseRest, reads the matrix and opens the trees, or reads a
 * stream, in loadInputs, and then works through the trees in batches. Within a batch worker
 * threads measure each tree (prepare) and count its permutations (permute), sharing one matrix
 * side, while the calling thread alone writes rows and messages, in the order of the file. A tree
 * or read that fails ends the run only after the trees before it are written. Cancellation and a
 * thread that cannot start both go through the flag stop_, which the workers look at before they
 * take another task.
 */
#include "stats.h"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cctype>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "engine/engine.h"
#include "files.h"
#include "inputs.h"
#include "output.h"
#include "plot.h"
#include "readers/byte_source.h"
#include "readers/leaf_match.h"
#include "readers/output_safety.h"
#include "readers/lengths.h"
#include "readers/prune.h"
#include "readers/scale.h"
#include "readers/tree_file.h"
#include "rng.h"
#include "statistics.h"

#ifndef TREEAGREE_VERSION
// Lets a build that defines no version compile. It has to be a string literal, because runStats
// joins it to its neighbours by literal concatenation.
#define TREEAGREE_VERSION "unknown"
#endif

namespace treeagree::stats {

using cli::kExitBadData;
using cli::kExitBadUsage;
using cli::kExitCancelled;
using cli::kExitOk;

namespace {

constexpr const char* kProgram = "treeagree-stats";

// The sizes of the inputs (man treeagree-stats, LIMITS): a stream of
// treeagree's 1000 languages takes a few megabytes; a matrix of tens of
// thousands of languages some hundreds of megabytes; pairs of languages are
// counted in 32 bits.
constexpr std::size_t kMaxStreamFileBytes = std::size_t{64} << 20;
constexpr std::size_t kMaxMatrixFileBytes = std::size_t{1} << 30;
// 65535 languages make 65535 * 65534 / 2 = 2147385345 pairs, which fits in 32 bits.
constexpr std::size_t kMaxLanguages = 65535;

// Thrown by the checks of the options and caught in Run::run, which adds the program's name and
// the pointer to --help and returns the status of bad usage. The message itself therefore carries
// neither.
struct UsageError {
  std::string message;
};

// The options as typed. Numbers stay text until parseRest, so that their errors come in this
// program's wording, and an empty text means that the option was not given. That is how '--thin 1'
// beside '--tree-index' is refused although 1 is the default.
struct Options {
  std::string matrix, tree, matrixFormat, stream;
  std::string permutations = "999";
  std::string seed = std::to_string(kDefaultSeed);
  std::string alternative = "greater";
  std::string burnin, thin, treeIndex, treeName, threads, format = "table";
  std::string nullFile, plotFile;
  std::string negativeLengths, scaleMatrix, scaleTree;
  bool unitLengths = false, prune = false;
  bool noProgress = false;
};

// Takes the whole text or nothing. from_chars accepts no leading blank or sign for an unsigned
// value and stops at the first character that is no digit, so the check that it reached the end
// refuses '10x' and '5 '. A number too large for 64 bits comes back as an error code, not as a
// wrapped value.
uint64_t parseCount(const std::string& option, const std::string& text, uint64_t min,
                    uint64_t max) {
  uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < min ||
      value > max) {
    throw UsageError{"option '" + option + "' takes a whole number from " + std::to_string(min) +
                     " to " + std::to_string(max) + ", not '" + text + "'"};
  }
  return value;
}

// Which trees of the file a run takes.
struct Selection {
  uint64_t burnin = 0;  // trees passed over first
  // A burn-in in percent of all the trees in the file, as the exact
  // fraction numerator / denominator that its decimal text says.
  struct Fraction {
    // For example, 32.3% is held as 323 / 1000.
    uint64_t numerator, denominator;
  };
  std::optional<Fraction> burninPercent;
  uint64_t thin = 1;                                   // then every thin-th tree
  // The ranges may overlap and stand in any order. Trees come out in the order of the file all the
  // same, and once each: '5,1-5' gives trees 1 to 5.
  std::vector<std::pair<uint64_t, uint64_t>> indices;  // ranges, 1-based, inclusive
  std::optional<std::string> name;                     // the NEXUS trees of this name
  // Decides for the tree with the 1-based number `index` in the file. A name comes first, then the
  // ranges, then burn-in and thinning; parseSelection refuses to combine these three ways. With a
  // burn-in of 2 and a thinning of 3 the trees 3, 6 and 9 are taken. The test against the burn-in
  // has to come before the subtraction, which is unsigned and would wrap.
  bool selected(uint64_t index, const std::string& treeName) const {
    if (name) return readers::sameTreeName(treeName, *name);
    if (!indices.empty()) {
      for (auto [a, b] : indices) {
        if (index >= a && index <= b) return true;
      }
      return false;
    }
    return index > burnin && (index - burnin - 1) % thin == 0;
  }
  // The highest number any range reaches, 0 without ranges. nextSelected stops reading there, and
  // run() uses it to tell that the file was too short.
  uint64_t lastIndex() const {
    uint64_t last = 0;
    for (auto [a, b] : indices) last = std::max(last, b);
    return last;
  }
};

// Refuses the combinations first, then reads each value. A burn-in in percent is only stored as a
// fraction here; loadInputs turns it into a number of trees once it has counted them.
Selection parseSelection(const Options& o) {
  Selection s;
  if (!o.treeIndex.empty() && (!o.burnin.empty() || !o.thin.empty())) {
    throw UsageError{
        "option '--tree-index' picks trees by number and cannot be combined with "
        "'--burnin' or '--thin'"};
  }
  if (!o.treeName.empty() && (!o.burnin.empty() || !o.thin.empty() || !o.treeIndex.empty())) {
    throw UsageError{
        "option '--tree-name' picks trees by name and cannot be combined with "
        "'--burnin', '--thin' or '--tree-index'"};
  }
  if (!o.treeName.empty()) s.name = o.treeName;
  if (!o.burnin.empty()) {
    if (o.burnin.back() == '%') {
      // Digits with at most one point and six decimals, read exactly: 32.3%
      // of 1000 trees is 323 of them, which a binary fraction misses.
      const std::string number = o.burnin.substr(0, o.burnin.size() - 1);
      const std::size_t point = number.find('.');
      const std::string whole = number.substr(0, point);
      const std::string decimals = point == std::string::npos ? "" : number.substr(point + 1);
      const auto digits = [](const std::string& t) {
        return std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
      };
      // Two digits before the point keep the value below 100%. One side of the point may be empty,
      // so '.5%' and '5.%' pass, but a bare '%' does not.
      const bool fine = (!whole.empty() || !decimals.empty()) && digits(whole) &&
                        digits(decimals) && whole.size() <= 2 && decimals.size() <= 6;
      if (!fine) {
        throw UsageError{
            "option '--burnin' takes a number of trees or a percentage below "
            "100% with at most six decimals, not '" +
            o.burnin + "'"};
      }
      uint64_t numerator = 0, denominator = 100;
      // Whole part and decimals are read as one number: '32.3' gives 323, and its one decimal
      // raises the denominator from 100 to 1000. With at most eight digits the denominator ends at
      // 100000000 or less.
      for (char c : whole + decimals) numerator = numerator * 10 + static_cast<uint64_t>(c - '0');
      for (std::size_t k = 0; k < decimals.size(); ++k) denominator *= 10;
      s.burninPercent = Selection::Fraction{numerator, denominator};
    } else {
      s.burnin = parseCount("--burnin", o.burnin, 0, UINT64_MAX - 1);
    }
  }
  if (!o.thin.empty()) s.thin = parseCount("--thin", o.thin, 1, UINT64_MAX);
  if (!o.treeIndex.empty()) {
    std::size_t p = 0;
    const std::string& t = o.treeIndex;
    // The comparison is <= so that a comma at the end leaves one more, empty item, which
    // parseCount refuses. After the last item p is size + 1 and the loop ends.
    while (p <= t.size()) {
      const std::size_t comma = std::min(t.find(',', p), t.size());
      const std::string item = t.substr(p, comma - p);
      const std::size_t dash = item.find('-');
      const uint64_t a = parseCount("--tree-index", item.substr(0, dash), 1, UINT64_MAX);
      // The range's start is the least value allowed for its end, so '20-10' is refused.
      const uint64_t b = dash == std::string::npos
                             ? a
                             : parseCount("--tree-index", item.substr(dash + 1), a, UINT64_MAX);
      s.indices.emplace_back(a, b);
      p = comma + 1;
    }
  }
  return s;
}

// A progress bar on standard error, only when it is a terminal and only
// once the run has taken a second.
class Progress {
 public:
  // `err` is kept by reference and called from the bar's thread, so it must outlive this object.
  Progress(bool enabled, const std::function<void(std::string_view)>& err)
      : enabled_(enabled), err_(err) {
    if (!enabled_) return;
    try {
      // Started in the constructor's body, when all members exist: loop() uses the mutex, the
      // condition variable and the flags, which are declared after thread_.
      thread_ = std::thread([this] { loop(); });
    } catch (const std::system_error&) {
      enabled_ = false;  // a run without its bar
    }
  }
  // Covers the returns from Run::run that do not call finish() themselves. Destroying a thread
  // that was not joined would end the program.
  ~Progress() { finish(); }
  // Ends the bar and clears its line, so that what follows on standard
  // error starts on a line of its own.
  void finish() {
    // After the first call the thread is no longer joinable, so a second call, such as the
    // destructor's, does nothing.
    if (!enabled_ || !thread_.joinable()) return;
    {
      // Set under the mutex, so that loop() cannot test the flag, miss the change and then sleep
      // through the notification.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // The thread has ended, so drawn_ can be read without the mutex. A bar that was not drawn
    // leaves no trace on standard error.
    if (drawn_) err_("\r\033[K");
    drawn_ = false;
  }
  // A message in the middle of the run: on the bar's line, which the bar
  // takes again below it.
  void print(const std::string& text) {
    // loop() holds the same mutex while it draws, so a message and the bar cannot mix. Without a
    // bar drawn_ stays false and the text simply goes out.
    std::lock_guard lock(mutex_);
    if (drawn_) err_("\r\033[K");
    drawn_ = false;
    err_(text);
  }
  // A total of 0 means that the end is not known: loop() then shows a plain count with the unit
  // instead of a bar. Total and count are atomic, so workers can add to the count without taking
  // the mutex.
  void setTotal(uint64_t total) { total_ = total; }
  void add(uint64_t n) { done_ += n; }
  void setUnit(std::string unit) {
    std::lock_guard lock(mutex_);
    unit_ = std::move(unit);
  }
  void setNote(std::string note) {
    std::lock_guard lock(mutex_);
    note_ = std::move(note);
  }

 private:
  // Holds the mutex except while it waits, so a line is drawn with the note, the unit and drawn_
  // unchanged by others.
  void loop() {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    // The wait returns false when 200 ms pass without a stop, which is the moment to draw, and
    // true once stop_ is set, which ends the thread.
    while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_; })) {
      if (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) continue;
      const uint64_t done = done_, total = total_;
      std::string line = "\r\033[K";
      if (total > 0) {
        const int width = 30;
        // At 500 of 999 this is 500 * 30 / 999 = 15 of the 30 places. The minimum keeps the bar
        // from growing past its width, where the number of blanks would turn negative.
        const auto filled = static_cast<int>(std::min<uint64_t>(done, total) * width / total);
        line += "[" + std::string(filled, '#') + std::string(width - filled, ' ') + "] " +
                std::to_string(done * 100 / total) + "% " + std::to_string(done) + "/" +
                std::to_string(total);
      } else {
        line += std::to_string(done) + " " + unit_;
      }
      if (!note_.empty()) line += "  " + note_;
      err_(line);
      drawn_ = true;
    }
  }

  bool enabled_;
  // A reference to the caller's function, not a copy.
  const std::function<void(std::string_view)>& err_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool drawn_ = false;
  std::atomic<uint64_t> done_{0}, total_{0};
  std::string note_;
  std::string unit_ = "done";
};

// Runs `worker` on `threads` threads. Without `poll` the calling thread is
// one of them; with it, the calling thread calls `poll` about every 20 ms
// until the workers end, so that a check that must run on the calling
// thread (a host's interrupt) stops them promptly. False, with the reason in
// `error`, when a thread cannot start: `stopAll` then tells the workers that
// did start to stop, and they are joined first.
bool onThreads(unsigned threads, const std::function<void()>& worker,
               const std::function<void()>& poll, const std::function<void()>& stopAll,
               std::string& error) {
  // The mutex, the condition variable and the count live on this stack frame and are used by the
  // threads, so no thread may outlast the call; the join at the end sees to that.
  std::mutex mutex;
  std::condition_variable ended;
  unsigned running = 0;
  // What each new thread runs. An exception that left `worker` would end the program, since
  // nothing here catches it.
  const auto counted = [&] {
    worker();
    std::lock_guard lock(mutex);
    --running;
    ended.notify_all();
  };
  std::vector<std::thread> others;
  bool started = true;
  try {
    // With `poll` all `threads` workers are new threads and the caller only polls. Without it one
    // fewer is started, because the caller works too.
    for (unsigned t = poll ? 0 : 1; t < threads; ++t) {
      {
        std::lock_guard lock(mutex);
        // Counted before the thread starts: a quick worker could otherwise take the count below
        // zero, or the polling loop could see 0 while a thread was still to run. A start that
        // fails takes its count back.
        ++running;
      }
      try {
        others.emplace_back(counted);
      } catch (...) {
        std::lock_guard lock(mutex);
        --running;
        throw;
      }
    }
  } catch (const std::system_error& e) {
    // The calling thread then does no work of its own. The workers that did start see the stop,
    // and they are still waited for below.
    error = e.code().message();
    started = false;
    stopAll();
  }
  if (started && !poll) worker();
  if (poll) {
    std::unique_lock lock(mutex);
    // True once no worker is running, false every 20 ms before that.
    while (!ended.wait_for(lock, std::chrono::milliseconds(20), [&] { return running == 0; })) {
      // Polling runs the caller's code and may take a while. The mutex is released meanwhile, so
      // that workers that end can count themselves out.
      lock.unlock();
      poll();
      lock.lock();
    }
  }
  // Needed even after the count has reached 0: the last worker may still be inside its
  // notification, which uses the locals above.
  for (std::thread& t : others) t.join();
  return started;
}

// One tree of the run and what was found for it.
struct Job {
  // For a tree file this is the parsed tree with its name and number. prepare() empties the tree
  // once its distances are known; name and number stay for the row.
  readers::TreeEntry entry;
  std::vector<float> distances;
  std::unique_ptr<TreeSide> side;
  std::string messages;  // errors and warnings, in the file's order
  // failed means that the tree was refused, with the reason in messages. overflow means that a
  // product left single precision, in the observed count or in a permutation. run() ends at the
  // first tree with either.
  bool failed = false;
  bool warned = false;
  Agreement observed;
  // Every permutation's values, kept only where they are written (--null,
  // and the picture of the first tree), so that a run of many permutations
  // needs no memory for them otherwise.
  bool keepNull = false;
  // One slot for each permutation, sized by prepare() before the workers of permute() begin. Each
  // slot is written by the one task that has its number, so no lock is needed. NAN marks an
  // undefined GAMMA.
  std::vector<float> nullGamma, nullTau;
  // How many permutations were at least as extreme as the observed value. These are atomic because
  // several threads may count permutations of the same tree; run() turns them into p-values.
  std::atomic<uint64_t> beyondGamma{0}, beyondTau{0};
  bool overflow = false;
  bool enumerated = false;
};

std::string displayName(const std::string& path) { return path == "-" ? "<stdin>" : path; }

// Serves one call of run(): the members are filled in by parseRest, then loadInputs, and used up
// as the trees are read. It keeps references to the options and to the caller's functions, so both
// must outlive it.
class Run {
 public:
  Run(const Options& options, const StatsIo& io) : o_(options), io_(io) {}
  int run();

 private:
  // A file that cannot be read or written: the report, and the status of
  // bad usage.
  int cannotRead(const std::string& name, const std::string& why);
  int cannotWrite(const std::string& name, const std::string& why);
  bool readWholeFile(const std::string& path, std::size_t maxBytes, std::string& bytes);
  int reportTreeFileError(const readers::FileError& e);
  void say(std::string_view text) const {
    if (!text.empty()) io_.err(text);
  }
  void writeOut(const std::string& text);
  bool flushOut();
  // Polls the caller's cancellation check (on the calling thread).
  bool cancelled();
  // onThreads, polling the cancellation check; a thread that cannot start
  // stops the run (threadError_).
  void fanOut(unsigned threads, const std::function<void()>& worker);
  void parseRest();
  int loadInputs();
  std::optional<readers::TreeEntry> nextSelected();
  void pruneLeaves(readers::TreeEntry& entry, readers::Diagnostics& d);
  void prepare(Job& job, CountScratch& scratch);
  void permute(std::vector<std::unique_ptr<Job>>& jobs);
  int finish(const std::vector<float>& gammas, const std::vector<float>& taus);

  const Options& o_;
  const StatsIo& io_;
  // With a cancellation check, the document is handed over whole at the end.
  bool holdOut_ = false;
  // Rows wait here until flushOut. A cancelled run returns without calling it, so nothing of the
  // document reaches standard output.
  std::string heldOut_;
  bool outFailed_ = false;
  // errno at the first failed write, kept because later calls may change it before the report at
  // the end.
  int outErrno_ = 0;
  std::atomic<bool> stop_{false};
  // Tells a thread that could not start from a cancellation, since both set stop_. run() looks at
  // this first.
  std::string threadError_;
  uint64_t permutations_ = 0;
  uint64_t seed_ = kDefaultSeed;
  Alternative alternative_ = Alternative::kGreater;
  unsigned threads_ = 1;
  Format format_ = Format::kTable;
  Selection selection_;
  std::optional<readers::MatrixFormat> matrixFormat_;
  readers::LengthOptions lengthOptions_;
  int64_t scaleMatrix_ = 0, scaleTree_ = 0;

  std::unique_ptr<readers::SourceText> matrixSource_;
  // The matrix as read, scaled and pruned. It is kept beside matrix_ because the leaves of each
  // tree are matched against its languages.
  readers::Matrix matrixFile_;
  MatrixData matrix_;
  std::unique_ptr<MatrixSide> matrixSide_;
  std::optional<StreamData> stream_;
  std::unique_ptr<readers::TreeFileReader> trees_;
  std::optional<readers::TreeEntry> pending_;  // read ahead for --prune
  // Trees read from the file so far, the ones passed over included, so it is also the number of
  // the tree just read. It stays 0 for a stream.
  uint64_t treesSeen_ = 0;
  bool warnedOnce_ = false;
  // Points at a local of run(), which sets it before the first call of permute().
  Progress* progress_ = nullptr;
  // Leaves out the first tree with warnings, whose messages are shown, whereas treesUndefined_
  // counts its first tree too. The closing reports differ by that one.
  uint64_t treesWithWarnings_ = 0;
  uint64_t treesUndefined_ = 0;

  // For the picture: the first tree's distances, its observed values, the
  // permutation GAMMAs of that tree and their p-value.
  std::vector<float> firstDistances_;
  Agreement firstObserved_;
  std::size_t firstIndex_ = 1;
  std::vector<float> firstNull_;
  std::optional<double> firstPGamma_;
};

int Run::cannotRead(const std::string& name, const std::string& why) {
  say(std::string(kProgram) + ": cannot read " + name + ": " + why + "\n");
  return kExitBadUsage;
}

int Run::cannotWrite(const std::string& name, const std::string& why) {
  say(std::string(kProgram) + ": cannot write " + name + ": " + why + "\n");
  return kExitBadUsage;
}

// The whole of the file at `path` ("-": standard input) into `bytes`, up to
// `maxBytes`; false, after the report that it cannot be read, when it
// cannot or runs past the limit (/dev/zero is refused there, not read until
// memory runs out).
bool Run::readWholeFile(const std::string& path, std::size_t maxBytes, std::string& bytes) {
  std::string why;
  if (io_.read(path, maxBytes, bytes, why)) return true;
  cannotRead(displayName(path), why);
  return false;
}

// A tree file that fails: a read the system refuses (a directory, an I/O
// error) is a file that cannot be read, status 2, as treeagree-prep has
// it; anything else is a fault in the data at its place, status 1.
int Run::reportTreeFileError(const readers::FileError& e) {
  if (e.line == 0) return cannotRead(e.file, e.message);
  readers::Diagnostics bad;
  bad.error(e);
  say(bad.text());
  return kExitBadData;
}

// After a failed write further rows are dropped without a word. The failure is reported once, by
// the caller of flushOut at the end.
void Run::writeOut(const std::string& text) {
  if (text.empty() || outFailed_) return;
  if (holdOut_) {
    heldOut_ += text;
  } else if (!io_.out(text)) {
    outFailed_ = true;
    outErrno_ = errno;
  }
}

// Hands over what is held and flushes; false when standard output failed.
bool Run::flushOut() {
  if (!outFailed_ && holdOut_ && !heldOut_.empty()) {
    // Cleared before the call, because writeOut would otherwise append the text to heldOut_ again.
    holdOut_ = false;
    writeOut(heldOut_);
    heldOut_.clear();
  }
  // An empty text asks the caller's function to flush, which can bring out an error that the
  // writes did not.
  if (!outFailed_ && !io_.out({})) {
    outFailed_ = true;
    outErrno_ = errno;
  }
  return !outFailed_;
}

bool Run::cancelled() {
  // Once set, the flag stays set and the caller's check is not asked again.
  if (!stop_ && io_.cancelled && io_.cancelled()) stop_ = true;
  return stop_;
}

void Run::fanOut(unsigned threads, const std::function<void()>& worker) {
  std::function<void()> poll;
  // A poll function is passed on only when there is something to check. Without one onThreads lets
  // the calling thread count as well.
  if (io_.cancelled) poll = [this] { cancelled(); };
  std::string why;
  if (!onThreads(threads, worker, poll, [this] { stop_ = true; }, why)) threadError_ = why;
}

void Run::parseRest() {
  // Compares 'no stream' with 'no matrix and no tree'. They are equal when nothing was given or
  // when a stream stands beside one of the files. A matrix without a tree, or the reverse, gets
  // past this and is refused by name below.
  if (o_.stream.empty() == (o_.matrix.empty() && o_.tree.empty())) {
    if (o_.stream.empty()) {
      throw UsageError{
          "give a matrix and a tree (--matrix FILE --tree FILE) or a stream "
          "(--stream FILE)"};
    }
    throw UsageError{"give either a stream (--stream) or a matrix and a tree, not both"};
  }
  if (o_.stream.empty()) {
    if (o_.matrix.empty()) throw UsageError{"no matrix file given (--matrix FILE)"};
    if (o_.tree.empty()) throw UsageError{"no tree file given (--tree FILE)"};
    if (o_.matrix == "-" && o_.tree == "-") {
      throw UsageError{"the matrix and the tree cannot both be standard input"};
    }
  } else if (!o_.burnin.empty() || !o_.thin.empty() || !o_.treeIndex.empty() ||
             !o_.treeName.empty()) {
    throw UsageError{
        "a stream holds one tree; '--burnin', '--thin', '--tree-index' and "
        "'--tree-name' pick trees of a tree file"};
  }
  if (!o_.matrixFormat.empty()) {
    if (o_.matrixFormat == "phylip") {
      matrixFormat_ = readers::MatrixFormat::kPhylip;
    } else if (o_.matrixFormat == "csv") {
      matrixFormat_ = readers::MatrixFormat::kCsv;
    } else if (o_.matrixFormat == "nexus") {
      matrixFormat_ = readers::MatrixFormat::kNexus;
    } else {
      throw UsageError{"unknown matrix format '" + o_.matrixFormat + "' (phylip, csv or nexus)"};
    }
  }
  if (o_.negativeLengths == "zero") {
    lengthOptions_.negative = readers::NegativeLengths::kZero;
  } else if (!o_.negativeLengths.empty() && o_.negativeLengths != "refuse") {
    throw UsageError{"unknown value '" + o_.negativeLengths +
                     "' of --negative-lengths (refuse or zero)"};
  }
  lengthOptions_.unitLengths = o_.unitLengths;
  // Each round pairs an option's text with the member that takes its value. The members hold an
  // exponent, with 0 for no scaling, since an integer could not hold a factor such as 0.01.
  for (auto [name, text, power] : {std::tuple{"--scale-matrix", &o_.scaleMatrix, &scaleMatrix_},
                                   std::tuple{"--scale-tree", &o_.scaleTree, &scaleTree_}}) {
    if (text->empty()) continue;
    const std::optional<int64_t> p = readers::parsePowerOfTen(*text);
    if (!p) {
      throw UsageError{"option '" + std::string(name) +
                       "' takes a power of ten (such as 1000 or 0.01), not '" + *text + "'"};
    }
    *power = *p;
  }
  // Tests the texts rather than the parsed values, so even '--negative-lengths refuse', which is
  // the default, is refused with a stream.
  if (!o_.stream.empty() && (o_.prune || o_.unitLengths || !o_.negativeLengths.empty() ||
                             !o_.scaleMatrix.empty() || !o_.scaleTree.empty())) {
    throw UsageError{
        "'--prune', '--unit-lengths', '--negative-lengths' and the scales apply "
        "to a matrix and a tree file, not to a stream"};
  }
  permutations_ = parseCount("--permutations", o_.permutations, 0, 100000000);
  seed_ = parseCount("--seed", o_.seed, 0, UINT64_MAX);
  if (o_.alternative == "greater") {
    alternative_ = Alternative::kGreater;
  } else if (o_.alternative == "less") {
    alternative_ = Alternative::kLess;
  } else if (o_.alternative == "two-sided" || o_.alternative == "two.sided") {
    alternative_ = Alternative::kTwoSided;
  } else {
    throw UsageError{"unknown alternative '" + o_.alternative +
                     "' (greater, less or two-sided, also written two.sided as in R)"};
  }
  if (o_.format == "table") {
    format_ = Format::kTable;
  } else if (o_.format == "tsv") {
    format_ = Format::kTsv;
  } else if (o_.format == "json") {
    format_ = Format::kJson;
  } else {
    throw UsageError{"unknown output format '" + o_.format + "' (table, tsv or json)"};
  }
  // hardware_concurrency() may return 0 when the number is not known.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  threads_ = o_.threads.empty()
                 ? cores
                 : static_cast<unsigned>(parseCount("--threads", o_.threads, 1, 1024));
  selection_ = parseSelection(o_);
  // The number of trees takes a pass over the file before the run's own: a
  // pipe (standard input, `<(zcat run.trees.gz)`) is empty the second time.
  if (selection_.burninPercent && !io_.reopenable(o_.tree)) {
    throw UsageError{
        "a burn-in in percent needs the number of trees, so a tree file rather than "
        "standard input or a pipe"};
  }
  // The picture is SVG, whatever the name: a name asking for another format
  // would hold SVG under a misleading extension.
  if (!o_.plotFile.empty()) {
    const std::string& p = o_.plotFile;
    const std::size_t dot = p.rfind('.');
    // A point before the last slash belongs to a directory, so 'out.d/plot' has no extension and
    // is refused. Case does not matter: 'x.SVG' passes.
    std::string extension = dot == std::string::npos || p.find('/', dot) != std::string::npos
                                ? ""
                                : p.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != "svg") {
      throw UsageError{"option '--plot' writes SVG, so its file name ends in '.svg', not '" + p +
                       "' (rsvg-convert -o x.png x.svg makes a PNG of it)"};
    }
  }
  if (!o_.plotFile.empty() && o_.plotFile == o_.nullFile) {
    throw UsageError{"'--plot' and '--null' name the same file"};
  }
}

// Fills matrix_, from a stream or from a matrix file, and builds matrixSide_ from it last. For
// files it also leaves trees_ open at the first tree, or just past the one that --prune read
// ahead. Any status but kExitOk has been reported already and ends the run.
int Run::loadInputs() {
  if (!o_.stream.empty()) {
    std::string bytes;
    if (!readWholeFile(o_.stream, kMaxStreamFileBytes, bytes)) return kExitBadUsage;
    std::string report;
    stream_ = readStream(bytes, report);
    if (!stream_) {
      // treeagree's own report, as treeagree would give it.
      say(report);
      return kExitBadData;
    }
    matrix_ = stream_->matrix;
  } else {
    std::string bytes;
    if (!readWholeFile(o_.matrix, kMaxMatrixFileBytes, bytes)) return kExitBadUsage;
    std::string why;
    // Opened before the matrix is parsed, so a tree file that cannot be opened is reported alone,
    // without messages about the matrix.
    std::unique_ptr<readers::ByteSource> treeBytes = io_.open(o_.tree, why);
    if (!treeBytes) return cannotRead(displayName(o_.tree), why);
    // A member rather than a local, because prepare() passes it to leafTree for each tree, long
    // after this method has returned.
    matrixSource_ = std::make_unique<readers::SourceText>(displayName(o_.matrix), std::move(bytes));
    const readers::SourceText& source = *matrixSource_;
    readers::Diagnostics d;
    // Stays false when the matrix cannot be parsed. The steps that need its contents are then
    // skipped, and the missing data at the end gives the status.
    bool read = false;
    try {
      matrixFile_ = readers::readMatrix(
          source, matrixFormat_.value_or(readers::detectMatrixFormat(source.text())),
          kMaxLanguages, "treeagree-stats holds");
      read = true;
    } catch (const readers::InputError& e) {
      d.error(source, e.offset, e.message);
    }
    // Comes before matrixData makes single-precision distances, so the shift is applied to the
    // values as read and not to rounded ones.
    if (read && scaleMatrix_ != 0) readers::scaleMatrix(matrixFile_, scaleMatrix_);
    if (selection_.burninPercent) {
      // The number of trees, by one pass over the file.
      std::unique_ptr<readers::ByteSource> again = io_.open(o_.tree, why);
      if (!again) return cannotRead(displayName(o_.tree), why);
      readers::TreeFileReader counter(displayName(o_.tree), std::move(again));
      uint64_t total = 0;
      try {
        while (counter.next()) {
          ++total;
          if (cancelled()) return kExitCancelled;
        }
      } catch (const readers::FileError& e) {
        return reportTreeFileError(e);
      }
      // floor(total * numerator / denominator), without overflow: the
      // numerator is below the denominator, which is at most 10^8.
      const auto [numerator, denominator] = *selection_.burninPercent;
      // For 32.3% of 1234 trees: 1234 / 1000 * 323 = 323, and 234 * 323 / 1000 = 75, so the
      // burn-in is 398 trees, the floor of 398.58.
      selection_.burnin =
          total / denominator * numerator + total % denominator * numerator / denominator;
    }
    trees_ = std::make_unique<readers::TreeFileReader>(displayName(o_.tree), std::move(treeBytes));
    if (read && o_.prune) {
      // The languages are those of the first tree taken; the trees after it
      // must hold the same ones.
      try {
        // Reads from trees_, since nothing is pending yet. The tree is kept in pending_, and the
        // next call of nextSelected hands it out again, so the run does not lose it.
        pending_ = nextSelected();
      } catch (const readers::FileError& e) {
        // A read that the system refuses ends the run at once. A fault in the tree's text joins
        // the other messages instead, and its error then prevents matrixData from being called.
        if (e.line == 0) return reportTreeFileError(e);
        d.error(e);
      }
      if (pending_) {
        const readers::LeafMatch match = readers::matchLeaves(matrixFile_, pending_->tree);
        // languageOf has one entry for each node of the tree, empty where no language was matched.
        // Languages that no node refers to stay false here and are dropped.
        std::vector<bool> inTree(matrixFile_.languages.size(), false);
        for (const auto& language : match.languageOf) {
          if (language) inTree[*language] = true;
        }
        std::string dropped;
        std::size_t count = 0;
        for (std::size_t i = 0; i < inTree.size(); ++i) {
          if (!inTree[i]) {
            dropped += (count++ == 0 ? "" : ", ") + readers::quoted(matrixFile_.languages[i].name);
          }
        }
        if (count > 0) {
          d.fileWarning(source.name(), "--prune leaves out " + std::to_string(count) +
                                           (count == 1 ? " language" : " languages") +
                                           " that the tree lacks: " + dropped);
          // Has to come before matrixData, so that names, distances and the matrix side are all
          // made for the languages that remain.
          readers::pruneMatrix(matrixFile_, inTree);
        }
      }
    }
    std::optional<MatrixData> data;
    if (read && !d.hasErrors()) data = matrixData(source, matrixFile_, d);
    // Said on success too, since there may be warnings.
    say(d.text());
    if (!data) return kExitBadData;
    matrix_ = std::move(*data);
  }
  // Built once, after the last change to matrix_, and then used by each count of the run, observed
  // or permuted.
  matrixSide_ =
      std::make_unique<MatrixSide>(static_cast<uint32_t>(matrix_.names.size()), matrix_.distances);
  return kExitOk;
}

// Gives the next tree that the selection takes, or nothing at the end. A fault in the file comes
// out as a FileError, which the callers catch.
std::optional<readers::TreeEntry> Run::nextSelected() {
  if (pending_) {
    std::optional<readers::TreeEntry> entry = std::move(pending_);
    // Moving out of an optional leaves it engaged with a hollow value. Without the reset the next
    // call would hand out that value as a tree.
    pending_.reset();
    return entry;
  }
  // Past the last number asked for the file is not read further, so a long sample need not be
  // parsed to its end and treesSeen_ may then be less than the file holds.
  if (!selection_.indices.empty() && treesSeen_ >= selection_.lastIndex()) return std::nullopt;
  for (;;) {
    std::optional<readers::TreeEntry> entry = trees_->next();
    if (!entry) return std::nullopt;
    ++treesSeen_;
    if (selection_.selected(treesSeen_, entry->name)) return entry;
  }
}

// With --prune, the leaves the matrix lacks leave the tree.
void Run::pruneLeaves(readers::TreeEntry& entry, readers::Diagnostics& d) {
  readers::Tree& tree = entry.tree;
  const readers::LeafMatch match = readers::matchLeaves(matrixFile_, tree);
  std::vector<bool> keep(tree.nodes.size(), true);
  std::string dropped;
  std::size_t count = 0;
  for (std::size_t k = 0; k < tree.nodes.size(); ++k) {
    // Inner nodes, leaves with a language and leaves without a name are kept. The last are no case
    // for pruning and are left for leafTree to judge.
    if (!tree.nodes[k].isLeaf() || match.languageOf[k] || tree.nodes[k].label.empty()) continue;
    if (match.isAmbiguous(k)) continue;  // refused later, with the two names
    keep[k] = false;
    dropped += (count++ == 0 ? "" : ", ") + readers::quoted(tree.nodes[k].label);
  }
  if (count == 0) return;
  d.fileWarning(entry.source->name(), "--prune leaves out " + std::to_string(count) +
                                          (count == 1 ? " leaf" : " leaves") +
                                          " that the matrix lacks: " + dropped);
  readers::pruneTree(tree, keep);
}

// Works out one tree's distances, its side of the count and its observed statistics. It runs on a
// worker thread, so it puts its messages into the job, and run() prints them in the order of the
// file. A failed job has no side and no statistics and must not go on to permute().
void Run::prepare(Job& job, CountScratch& scratch) {
  const auto n = static_cast<uint32_t>(matrix_.names.size());
  if (stream_) {
    job.distances = stream_->treeDistances;
  } else {
    readers::Diagnostics d;
    const readers::LengthSummary lengths = readers::applyLengthOptions(job.entry.tree, lengthOptions_);
    // No warning under --unit-lengths, where the lengths of the file do not count. firstNegative
    // refers to the tree as read, so it is used here, before scaling and pruning change the tree.
    if (lengths.negative > 0 && lengthOptions_.negative == readers::NegativeLengths::kZero &&
        !lengthOptions_.unitLengths) {
      d.warning(*job.entry.source, lengths.firstNegative->length->offset,
                std::to_string(lengths.negative) +
                    (lengths.negative == 1 ? " negative branch length is"
                                           : " negative branch lengths are") +
                    " set to 0 (--negative-lengths zero); the first is here");
    }
    if (scaleTree_ != 0) readers::scaleTree(job.entry.tree, scaleTree_);
    if (o_.prune) pruneLeaves(job.entry, d);
    std::optional<LeafTree> tree =
        leafTree(*matrixSource_, *job.entry.source, job.entry.tree, matrixFile_, d);
    if (tree) {
      // Nothing comes back when a path is too long for single precision. No one branch is to
      // blame, so the error is placed at the tree's first node.
      std::optional<std::vector<float>> distances = treeDistances(*tree);
      if (distances) {
        job.distances = std::move(*distances);
      } else {
        d.error(*job.entry.source, job.entry.tree.nodes[0].offset,
                "the path between two of the tree's leaves is longer than treeagree's single "
                "precision holds");
      }
    }
    job.messages = d.text();
    job.failed = d.hasErrors();
    // Messages without an error are warnings. A failed tree keeps its warnings in the same text,
    // which run() prints whole.
    job.warned = !job.messages.empty() && !job.failed;
    job.entry.tree = {};  // the distances are all that is needed from here on
    if (job.failed) return;
  }
  job.side = std::make_unique<TreeSide>(n, job.distances, *matrixSide_);
  // Without an order of the languages this counts the tree as it stands; permute() makes the same
  // call with one.
  const PairCounts counts = scratch.count(*job.side, *matrixSide_);
  job.overflow = counts.overflow;
  // Refers to the count just made, so it has to be asked before this scratch counts another tree.
  job.enumerated = scratch.lastEnumerated();
  job.observed = agreementFrom(counts, job.distances.size());
  if (job.keepNull) {
    job.nullGamma.assign(permutations_, 0.0f);
    job.nullTau.assign(permutations_, 0.0f);
  }
}

// Spreads the permutations of all the jobs over the threads as one row of tasks, so many trees
// with few permutations and one tree with many are shared out alike.
void Run::permute(std::vector<std::unique_ptr<Job>>& jobs) {
  const uint64_t tasks = jobs.size() * permutations_;
  // Also keeps the divisions below from dividing by zero, as when the first tree of a batch failed
  // and no job is left.
  if (tasks == 0) return;
  std::atomic<uint64_t> next{0};
  const auto n = static_cast<uint32_t>(matrix_.names.size());
  fanOut(static_cast<unsigned>(std::min<uint64_t>(threads_, tasks)), [&] {
    // Working memory of this worker alone, kept from one count to the next.
    CountScratch scratch;
    // With fewer tasks than threads each count gets a share of the rest: 16 threads and 5 tasks
    // make 5 workers of 3 threads each.
    scratch.setThreads(std::max<unsigned>(
        1, static_cast<unsigned>(threads_ / std::min<uint64_t>(tasks, threads_))));
    std::vector<uint32_t> order(n);
    // fetch_add gives each task number out once. stop_ is tested first, so after a stop no new
    // task is taken.
    for (uint64_t t; !stop_ && (t = next.fetch_add(1)) < tasks;) {
      // With 999 permutations task 1000 is the second tree's second permutation: 1000 / 999 = 1
      // and 1000 % 999 = 1, and permutations are numbered from 1.
      Job& job = *jobs[t / permutations_];
      const uint64_t k = t % permutations_;
      if (job.failed || job.overflow) continue;
      // Depends on the seed and the number of the permutation, not on the tree or the thread. All
      // trees therefore meet the same permutations, and the number of threads does not change a
      // p-value.
      permutationFor(seed_, k + 1, order);
      const PairCounts counts = scratch.count(*job.side, *matrixSide_, order);
      if (counts.overflow) {
        job.overflow = true;
        continue;
      }
      const Agreement a = agreementFrom(counts, job.distances.size());
      if (job.keepNull) {
        job.nullGamma[k] = a.gammaDefined() ? a.GAMMA : NAN;
        job.nullTau[k] = a.TAU;
      }
      // A permutation that leaves every pair of pairs tied has no GAMMA; it
      // counts as at least as extreme, so that it never makes p smaller.
      if (!a.gammaDefined() || asExtreme(a.GAMMA, job.observed.GAMMA, alternative_)) {
        ++job.beyondGamma;
      }
      if (asExtreme(a.TAU, job.observed.TAU, alternative_)) ++job.beyondTau;
      // Counts permutations only while there is a single tree. With more, run() changes the
      // display to trees and adds them itself, under the opposite condition.
      if (jobs.size() == 1 && treesSeen_ <= 1) progress_->add(1);
    }
  });
}

// The steps keep a fixed order: options, inputs, output files, batches of trees, closing messages,
// and then the outputs. Standard output is flushed before the two files are committed, so a run
// that fails on the way commits neither of them.
int Run::run() {
  try {
    parseRest();
  } catch (const UsageError& e) {
    say(std::string(kProgram) + ": " + e.message + "\nTry '" + kProgram +
        " --help' for more information.\n");
    return kExitBadUsage;
  }
  holdOut_ = static_cast<bool>(io_.cancelled);
  if (const int status = loadInputs(); status != kExitOk) return status;

  // An output over an input would destroy it: refused, as the same file by
  // device and inode, whatever the spelling of its path.
  for (const std::string* output : {&o_.nullFile, &o_.plotFile}) {
    for (const std::string* input : {&o_.matrix, &o_.tree, &o_.stream}) {
      if (!output->empty() && !input->empty() && readers::sameFile(*output, *input)) {
        return cannotWrite(*output, "it is the input file " + displayName(*input) +
                                        ", which writing it would destroy");
      }
    }
  }
  std::unique_ptr<OutputSink> nullFile;
  if (!o_.nullFile.empty()) {
    std::string why;
    nullFile = io_.create(o_.nullFile, why);
    if (!nullFile) return cannotWrite(o_.nullFile, why);
    nullFile->write("tree\tpermutation\tGAMMA\tTAU\n");
  }
  // The picture is drawn at the end, but its file is made now: a name that
  // cannot be written is told before the counting, not after it.
  std::unique_ptr<OutputSink> plotFile;
  if (!o_.plotFile.empty()) {
    std::string why;
    plotFile = io_.create(o_.plotFile, why);
    if (!plotFile) return cannotWrite(o_.plotFile, why);
  }

  RunHeader header;
  header.matrix = stream_ ? displayName(o_.stream) : displayName(o_.matrix);
  header.tree = stream_ ? displayName(o_.stream) : displayName(o_.tree);
  header.languages = matrix_.names.size();
  header.pairs = matrix_.distances.size();
  header.permutations = permutations_;
  header.seed = seed_;
  header.alternative = alternative_;
  OutputWriter writer(format_, header);
  // The head of the document is written with the first row, so a run that fails on its first tree
  // writes no head.
  bool begun = false;

  Progress progress(!o_.noProgress && io_.errIsTerminal, io_.err);
  progress_ = &progress;
  // A bar over the permutations of one tree; over many trees, whose number
  // is not known before the end of the file, the trees done.
  progress.setTotal(permutations_);
  std::vector<float> gammas, taus;  // 8 bytes a tree, for the summary
  // Trees are taken in batches: enough to keep every thread busy, few
  // enough that memory does not grow with the number of trees.
  const std::size_t pairs = std::max<std::size_t>(1, matrix_.distances.size());
  // With 1000 languages there are 499500 pairs, and 536870912 / (499500 * 48) gives 22. On 8
  // threads a batch is then 8 trees with permutations and 22 without, where the upper bound would
  // be 128. A very large matrix still gets one tree at a time.
  const std::size_t batchLimit = std::clamp<std::size_t>(
      (std::size_t{512} << 20) / (pairs * 48), 1, permutations_ > 0 ? threads_ : 16 * threads_);
  bool done = false;
  bool streamDone = false;
  uint64_t jobsMade = 0;
  std::optional<readers::FileError> readError;
  while (!done) {
    std::vector<std::unique_ptr<Job>> jobs;
    try {
      // The caller's check is also asked between trees, because reading through a long burn-in can
      // take a while.
      while (jobs.size() < batchLimit && !cancelled()) {
        if (stream_) {
          if (streamDone) break;
          // A stream gives one job in the first round. The next round finds the flag set, gathers
          // nothing and ends the loop.
          streamDone = true;
          auto job = std::make_unique<Job>();
          job->entry.index = 1;
          job->keepNull = nullFile || plotFile;
          jobs.push_back(std::move(job));
          continue;
        }
        std::optional<readers::TreeEntry> entry = nextSelected();
        if (!entry) break;
        auto job = std::make_unique<Job>();
        job->entry = std::move(*entry);
        // Every tree keeps its values for --null, but only the first one taken keeps them for the
        // picture. jobsMade runs on over the batches, so the first tree of a later batch is not
        // mistaken for it.
        job->keepNull = nullFile || (plotFile && jobsMade == 0);
        ++jobsMade;
        jobs.push_back(std::move(job));
      }
    } catch (const readers::FileError& e) {
      // The trees before it are done first.
      readError = e;
    }
    // A short batch means that the trees ran out, that reading failed or that the run was stopped.
    // What was gathered is still worked through unless it was a stop.
    if (jobs.size() < batchLimit) done = true;
    if (jobs.empty() || stop_) break;
    if (treesSeen_ > 1 || jobs.size() > 1) {
      progress.setTotal(0);
      progress.setUnit("trees done");
    }
    {
      std::atomic<std::size_t> next{0};
      fanOut(std::min<unsigned>(threads_, static_cast<unsigned>(jobs.size())), [&] {
        // One for each worker, reused for all the trees that it takes.
        CountScratch scratch;
        // Fewer trees than threads: each count runs on the threads left.
        scratch.setThreads(std::max<unsigned>(1, threads_ / static_cast<unsigned>(jobs.size())));
        for (std::size_t j; !stop_ && (j = next.fetch_add(1)) < jobs.size();) {
          prepare(*jobs[j], scratch);
          // Without permutations a tree is finished here; otherwise it is counted after permute().
          if (permutations_ == 0) progress.add(1);
        }
      });
    }
    if (stop_) break;
    for (const auto& job : jobs) {
      // More than 20000 pairs means 201 languages or more; for smaller inputs the note is left
      // out.
      if (job->enumerated && job->distances.size() > 20000) {
        progress.setNote("counting every pair of pairs (the band windows would hold more)");
      }
    }
    // A failed tree stops the run; the trees before it are done first.
    std::size_t good = 0;
    while (good < jobs.size() && !jobs[good]->failed && !jobs[good]->overflow) ++good;
    // Takes the first tree that failed together with all those after it, sound or not, since no
    // row may follow a failed tree.
    std::vector<std::unique_ptr<Job>> bad;
    for (std::size_t j = good; j < jobs.size(); ++j) bad.push_back(std::move(jobs[j]));
    jobs.resize(good);
    if (permutations_ > 0) {
      permute(jobs);
      if (stop_) break;
      if (jobs.size() > 1 || treesSeen_ > 1) progress.add(jobs.size());
      std::size_t fine = 0;
      while (fine < jobs.size() && !jobs[fine]->overflow) ++fine;
      // A permutation can overflow although the observed count did not, so the batch is cut a
      // second time. These trees stand before the ones already set aside and go in front, which
      // keeps bad.front() the earliest in the file.
      bad.insert(bad.begin(), std::make_move_iterator(jobs.begin() + static_cast<long>(fine)),
                 std::make_move_iterator(jobs.end()));
      jobs.resize(fine);
    }
    // The workers have ended by now, so the jobs can be read without locks, and the rows come out
    // in the order of the file.
    for (const auto& jobPtr : jobs) {
      Job& job = *jobPtr;
      if (job.warned) {
        // Only the first tree with warnings has them printed. A sample of thousands of trees would
        // mostly repeat them, so the others are counted.
        if (!warnedOnce_) {
          progress.print(job.messages);
          warnedOnce_ = true;
        } else {
          ++treesWithWarnings_;
        }
      }
      if (!begun) {
        writeOut(writer.begin());
        begun = true;
      }
      TreeRow row;
      row.index = job.entry.index;
      row.name = job.entry.name;
      row.languages = matrix_.names.size();
      row.observed = job.observed;
      if (permutations_ > 0) {
        row.pGamma = pValue(job.beyondGamma, permutations_);
        row.pTau = pValue(job.beyondTau, permutations_);
      }
      writeOut(writer.row(row));
      if (const std::string note = undefinedNote(job.observed); !note.empty()) {
        // Prints the note for the first such tree and counts it along with the rest.
        if (treesUndefined_++ == 0) {
          readers::Diagnostics d;
          d.fileWarning(header.tree, "tree " + std::to_string(job.entry.index) +
                                         (job.entry.name.empty()
                                              ? ""
                                              : " (" + readers::quoted(job.entry.name) + ")") +
                                         ": " + note);
          progress.print(d.text());
        }
      }
      // An undefined GAMMA stays out of the histogram over the trees.
      gammas.push_back(job.observed.gammaDefined() ? job.observed.GAMMA : NAN);
      taus.push_back(job.observed.TAU);
      // The numbers run from 1, matching the k + 1 that permute() passes to permutationFor. With
      // no permutations the file keeps just its header line.
      if (nullFile) {
        std::string lines;
        for (uint64_t k = 0; k < permutations_; ++k) {
          lines += std::to_string(job.entry.index) + "\t" + std::to_string(k + 1) + "\t" +
                   (std::isnan(job.nullGamma[k]) ? "NA" : shortest(job.nullGamma[k])) + "\t" +
                   shortest(job.nullTau[k]) + "\n";
        }
        nullFile->write(lines);
      }
      // True once in the run, right after the first tree's value was added. The values are copied
      // because the job goes away with its batch.
      if (gammas.size() == 1) {
        firstDistances_ = job.distances;
        firstIndex_ = job.entry.index;
        firstObserved_ = job.observed;
        firstNull_ = job.nullGamma;
        firstPGamma_ = row.pGamma;
      }
    }
    // The bar is cleared and the finished rows are handed over before the error is said. Only the
    // earliest bad tree is reported, and a read error in the same batch is passed over, since it
    // lies further on in the file.
    if (!bad.empty()) {
      progress.finish();
      flushOut();
      Job& job = *bad.front();
      if (job.failed) {
        say(job.messages);
      } else {
        say(std::string(kProgram) + ": tree " + std::to_string(job.entry.index) +
            ": the product of a change in tree distance and a change in matrix distance "
            "exceeds the single-precision range (treeagree fails there with M6104)\n");
      }
      return kExitBadData;
    }
  }
  progress.finish();
  // Has to come before the test of stop_, which a thread that could not start has set as well; the
  // run would otherwise pass for a cancelled one.
  if (!threadError_.empty()) {
    say(std::string(kProgram) + ": cannot start a thread: " + threadError_ + "\n");
    return kExitBadUsage;
  }
  if (stop_) return kExitCancelled;
  // The rows of the trees before the fault are handed over first. The null file and the picture
  // are not committed.
  if (readError) {
    flushOut();
    return reportTreeFileError(*readError);
  }
  // No tree was taken at all. This is not reached for a stream, which has its one tree, so trees_
  // can be used below.
  if (gammas.empty()) {
    // A pick that names no tree of the file is refused as treeagree-prep
    // refuses it; a burn-in past the last tree is an option out of range.
    if (selection_.name || !selection_.indices.empty()) {
      const std::string file = displayName(o_.tree);
      std::string why;
      if (selection_.name) {
        why = "the file holds no tree named " + readers::quoted(*selection_.name) +
              (trees_->isNexus() ? "" : " (only NEXUS trees have names)");
      } else {
        // Names the lowest number asked for: with '7,5-6' on a file of 3 trees the message speaks
        // of tree 5.
        uint64_t first = UINT64_MAX;
        for (auto [a, b] : selection_.indices) first = std::min(first, a);
        why = "the file holds no tree " + std::to_string(first) + " (it holds " +
              std::to_string(treesSeen_) + (treesSeen_ == 1 ? " tree)" : " trees)");
      }
      readers::Diagnostics d;
      d.fileError(file, why);
      say(d.text());
      return kExitBadData;
    }
    say(std::string(kProgram) + ": option '--burnin' passes the last tree of " +
        displayName(o_.tree) + ", which holds " + std::to_string(treesSeen_) + "\nTry '" +
        kProgram + " --help' for more information.\n");
    return kExitBadUsage;
  }
  // Some trees were found, but the list reaches past the end of the file. That is only a warning,
  // and the results stand.
  if (!selection_.indices.empty() && treesSeen_ < selection_.lastIndex()) {
    readers::Diagnostics d;
    d.fileWarning(displayName(o_.tree), "option '--tree-index' names tree " +
                                            std::to_string(selection_.lastIndex()) +
                                            "; the file holds " + std::to_string(treesSeen_) +
                                            (treesSeen_ == 1 ? " tree" : " trees"));
    say(d.text());
  }
  if (treesUndefined_ > 1) {
    say(std::string(kProgram) + ": GAMMA is undefined for " + std::to_string(treesUndefined_ - 1) +
        " more trees (shown as " +
        (format_ == Format::kTable ? "-" : format_ == Format::kTsv ? "NA" : "null") + ")\n");
  }
  if (treesWithWarnings_ > 0) {
    say(std::string(kProgram) + ": warnings for " + std::to_string(treesWithWarnings_) +
        " more trees are not shown\n");
  }
  writeOut(writer.end());
  // Comes before the commits, so a full disk or a closed pipe on standard output leaves both files
  // uncommitted.
  if (!flushOut()) return cannotWrite("standard output", std::strerror(outErrno_));
  std::string why;
  if (nullFile && !nullFile->commit(why)) return cannotWrite(o_.nullFile, why);
  if (!o_.plotFile.empty()) {
    PlotData plot;
    std::vector<float> definedGammas;
    // The files' names as given; where they would run past the picture's
    // width (long paths), their last components.
    const auto titleOf = [&](const std::function<std::string(const std::string&)>& name) {
      std::string title =
          stream_ ? name(displayName(o_.stream))
                  : name(displayName(o_.matrix)) + " against " + name(displayName(o_.tree));
      // The file's own number of the tree drawn, which a burn-in or a pick
      // makes other than 1.
      if (gammas.size() > 1) {
        title += " (tree " + std::to_string(firstIndex_) + ", the first of the " +
                 std::to_string(gammas.size()) + " taken)";
      }
      return title;
    };
    plot.title = titleOf([](const std::string& path) { return path; });
    const bool twoPanels = gammas.size() > 1 || permutations_ > 0;
    // Measured in bytes: 110 with a second panel beside the first, 55 with one panel alone.
    if (plot.title.size() > (twoPanels ? 110u : 55u)) {
      plot.title = titleOf([](const std::string& path) {
        const std::size_t slash = path.rfind('/');
        return slash == std::string::npos ? path : path.substr(slash + 1);
      });
    }
    plot.tree = firstDistances_;
    plot.matrix = matrix_.distances;
    plot.observed = firstObserved_;
    // Several trees give a histogram of their own GAMMAs; a single tree with permutations gives
    // one of its permuted values. A single tree without permutations has neither, and this is the
    // same condition as twoPanels above.
    if (gammas.size() > 1) {
      plot.histogramTitle = "GAMMA over " + std::to_string(gammas.size()) + " trees";
      for (float g : gammas) {
        if (!std::isnan(g)) definedGammas.push_back(g);
      }
      plot.histogram = definedGammas;
      // Left out when GAMMA is undefined for all the trees, since there is then nothing to
      // summarize.
      if (!definedGammas.empty()) plot.summary = summarize(definedGammas);
    } else if (permutations_ > 0) {
      plot.histogramTitle = "GAMMA of " + std::to_string(permutations_) + " permutations";
      // Holds values because the first job keeps them whenever a picture is asked for.
      plot.histogram = firstNull_;
      plot.markObserved = firstObserved_.gammaDefined();
      plot.twoSided = alternative_ == Alternative::kTwoSided;
      // The p-value is present here: this branch requires permutations, and with them each row
      // gets one.
      plot.footnote =
          "p(GAMMA) " + shortest(*firstPGamma_) + " (" + alternativeName(alternative_) + ")";
    }
    plotFile->write(plotSvg(plot));
    if (!plotFile->commit(why)) return cannotWrite(o_.plotFile, why);
  }
  return kExitOk;
}

constexpr const char* kDescription =
    "Significance by permutation, samples of trees and any number of languages for the\n"
    "agreement of a tree with a distance matrix (treeagree's NPR, NER, GAMMA and TAU):\n"
    "  treeagree-stats --matrix m.phy --tree t.nwk\n"
    "  treeagree-stats --matrix m.phy --tree posterior.nwk --burnin 25% --permutations 0\n"
    "  treeagree-prep --matrix m.phy --tree t.nwk | treeagree-stats --stream -\n";

constexpr const char* kFooter =
    "A FILE of - is standard input (for one of the files). Messages go to standard\n"
    "error as FILE:LINE:COLUMN: error|warning: TEXT. The permutations are the same on\n"
    "every machine and for any number of threads (see man treeagree-stats).\n"
    "\n"
    "Exit status: 0 when the results are written (warnings may have been given),\n"
    "1 for data that cannot be compared as it is, 2 for bad usage or a file that\n"
    "cannot be read or written.";

}  // namespace

// Turns the arguments into Options and hands them to Run. All output goes through the functions of
// `io`, and the return value is the exit status. Checks that need more than one option, or the
// value of one, are left to Run::parseRest.
int runStats(const std::vector<std::string>& args, const StatsIo& io) {
  Options o;
  CLI::App app(kDescription, kProgram);
  app.footer(kFooter);
  app.get_formatter()->column_width(30);
  app.set_version_flag("-V,--version", std::string(kProgram) + " (treeagree) " TREEAGREE_VERSION);
  app.add_option("-m,--matrix", o.matrix,
                 "the distance matrix: PHYLIP, CSV or NEXUS (DISTANCES block)")
      ->type_name("FILE");
  app.add_option("-t,--tree", o.tree,
                 "the trees: Newick (one or more, each ended by ';') or NEXUS (TREES blocks)")
      ->type_name("FILE");
  app.add_option("--matrix-format", o.matrixFormat,
                 "phylip, csv or nexus (detected when not given)")
      ->type_name("FORMAT");
  app.add_option("--stream", o.stream, "treeagree's input stream instead of a matrix and a tree")
      ->type_name("FILE");
  app.add_option("-p,--permutations", o.permutations,
                 "permutations of the matrix's languages (default 999; 0 for none)")
      ->type_name("P");
  app.add_option("--seed", o.seed,
                 "the seed of the permutations (default " + std::to_string(kDefaultSeed) + ")")
      ->type_name("S");
  app.add_option("--alternative", o.alternative, "greater (default), less or two-sided")
      ->type_name("H");
  app.add_option("--burnin", o.burnin, "pass over the first N trees, or N% of them")
      ->type_name("N|N%");
  app.add_option("--thin", o.thin, "then take every K-th tree")->type_name("K");
  app.add_option("--tree-index", o.treeIndex, "take only these trees, e.g. 1,5,10-20")
      ->type_name("LIST");
  app.add_option("--tree-name", o.treeName, "take only the NEXUS trees of that name")
      ->type_name("NAME");
  app.add_option("-j,--threads", o.threads, "threads (default: all cores)")->type_name("N");
  app.add_option("-f,--format", o.format, "table (default), tsv or json")->type_name("FORMAT");
  app.add_option("--null", o.nullFile, "write every permutation's GAMMA and TAU (TSV)")
      ->type_name("FILE");
  app.add_option("--plot", o.plotFile, "draw the picture (SVG)")->type_name("FILE.svg");
  app.add_option("--negative-lengths", o.negativeLengths,
                 "refuse (the default) or zero: make them 0")
      ->type_name("H");
  app.add_flag("--unit-lengths", o.unitLengths, "give every branch the length 1");
  app.add_flag("--prune", o.prune,
               "drop languages missing from the (first) tree, and leaves missing from "
               "the matrix");
  app.add_option("--scale-matrix", o.scaleMatrix, "multiply the distances by K, a power of ten")
      ->type_name("K");
  app.add_option("--scale-tree", o.scaleTree, "multiply the branch lengths by K, a power of ten")
      ->type_name("K");
  app.add_flag("--no-progress", o.noProgress, "no progress bar, even on a terminal");
  // For help and version, which go to standard output. The empty write flushes, so text that could
  // not be delivered gives a failing status instead of success.
  const auto print = [&io](const std::string& text) {
    io.out(text);
    return io.out({}) ? kExitOk : kExitBadUsage;
  };
  // CLI11 reports requests for help and version as exceptions derived from ParseError, so their
  // handlers have to stand before the general one, which would print them as errors.
  try {
    // CLI11 takes a vector of arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    return print(app.help());
  } catch (const CLI::CallForVersion&) {
    return print(std::string(kProgram) + " (treeagree) " TREEAGREE_VERSION "\n");
  } catch (const CLI::ParseError& e) {
    io.err(std::string(kProgram) + ": " + e.what() + "\nTry '" + kProgram +
           " --help' for more information.\n");
    return kExitBadUsage;
  }
  // The temporary Run refers to `o` and `io`, and both outlive this statement.
  return Run(o, io).run();
}

}  // namespace treeagree::stats
