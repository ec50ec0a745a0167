// The run's work fanned out over threads, stopped by the caller's
// cancellation check or by a thread that cannot start.
#ifndef TREEAGREE_TOOLS_STATS_WORKERS_H_
#define TREEAGREE_TOOLS_STATS_WORKERS_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace treeagree::stats {

class Workers {
 public:
  // `cancelled` (may be empty) must be called on the calling thread only.
  explicit Workers(std::function<bool()> cancelled) : cancelled_(std::move(cancelled)) {}
  // Ends and joins the threads kept from run to run.
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Runs `worker` on `threads` threads; called on the calling thread only,
  // never from inside a worker. Without a cancellation check the
  // calling thread is one of them; with one, the calling thread polls it
  // about every 20 ms until the workers end. A worker ends early once
  // stopped() is true. A thread that cannot start stops the run (error());
  // what a worker throws stops the others and is thrown again here once
  // all have ended. `lead`, where given, runs first on the calling thread
  // while the other threads work (it may call cancelled()): work that must
  // stay on that thread, done beside the workers' rather than between two
  // runs of them. The threads are started by the first run that needs
  // them and wait for the next: a sample of many trees runs a batch at a
  // time, and starting 14 threads a batch cost the calling thread 1 to 3 ms
  // each time.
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
  // A kept thread: waits for a run that wants it, works, waits again.
  void serve(std::size_t index);
  // Runs `task`; what it throws stops the run and is kept for the caller.
  void guarded(const std::function<void()>& task);

  std::function<bool()> cancelled_;
  std::atomic<bool> stop_{false};
  std::string error_;

  std::mutex mutex_;
  std::condition_variable wake_, ended_;
  std::vector<std::thread> threads_;
  const std::function<void()>* worker_ = nullptr;
  std::uint64_t round_ = 0;  // one a run; a thread works once a round
  std::size_t wanted_ = 0;   // kept threads the round runs on: the first ones
  std::size_t running_ = 0;
  bool quit_ = false;
  std::exception_ptr thrown_;
};

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_WORKERS_H_
