// The progress bar on standard error: only when the caller says it is a
// terminal, and only once the run has taken a second; with the time taken
// and, for a bar of known length, an estimate of the time left.
#ifndef TREEAGREE_TOOLS_STATS_PROGRESS_H_
#define TREEAGREE_TOOLS_STATS_PROGRESS_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace treeagree::stats {

class Progress {
 public:
  // Draws on `err` from a thread of its own when `enabled`.
  Progress(bool enabled, const std::function<void(std::string_view)>& err);
  ~Progress() { finish(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  // Ends the bar and clears its line, so that what follows on standard
  // error starts on a line of its own.
  void finish();
  // A message in the middle of the run: on the bar's line, which the bar
  // takes again below it.
  void print(const std::string& text);
  // Runs `write` (output to standard output, which may be the same
  // terminal) with the bar's line cleared and not drawn again until it is
  // done, so that no output line is stuck to the bar.
  void whileCleared(const std::function<void()>& write);
  // A bar of `total` steps; 0: a count of what is done, in `unit`.
  void setTotal(uint64_t total) { total_ = total; }
  void add(uint64_t n) { done_ += n; }
  void setUnit(std::string unit);
  // A note after the bar.
  void setNote(std::string note);

 private:
  void loop();

  bool enabled_;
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

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_PROGRESS_H_
