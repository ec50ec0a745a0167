// The run's work fanned out over threads, stopped by the caller's
// cancellation check or by a thread that cannot start.
#ifndef TREEAGREE_TOOLS_STATS_WORKERS_H_
#define TREEAGREE_TOOLS_STATS_WORKERS_H_

#include <atomic>
#include <functional>
#include <string>

namespace treeagree::stats {

class Workers {
 public:
  // `cancelled` (may be empty) must be called on the calling thread only.
  explicit Workers(std::function<bool()> cancelled) : cancelled_(std::move(cancelled)) {}

  // Runs `worker` on `threads` threads. Without a cancellation check the
  // calling thread is one of them; with one, the calling thread polls it
  // about every 20 ms until the workers end. A worker ends early once
  // stopped() is true. A thread that cannot start stops the run (error());
  // what a worker throws stops the others and is thrown again here once
  // all have ended. `lead`, where given, runs first on the calling thread
  // while the other threads work (it may call cancelled()): work that must
  // stay on that thread, done beside the workers' rather than between two
  // runs of them.
  void run(unsigned threads, const std::function<void()>& worker,
           const std::function<void()>& lead = nullptr);

  // Polls the cancellation check (calling thread only) and tells whether
  // the run is to stop.
  bool cancelled();
  // Whether the run is to stop: cancelled, or a thread did not start. Any
  // thread may ask.
  bool stopped() const { return stop_; }
  // Why a thread could not start; empty when all did.
  const std::string& error() const { return error_; }

 private:
  std::function<bool()> cancelled_;
  std::atomic<bool> stop_{false};
  std::string error_;
};

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_WORKERS_H_
