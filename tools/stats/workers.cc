/*
 * Keeps a pool of threads that sleep between runs and wake when the round number changes. run
 * publishes the worker and the round under the mutex, then waits until the running count is back
 * to zero. The stop flag is never cleared, so it carries over to later runs.
 */
#include "workers.h"

#include <chrono>
#include <system_error>

namespace treeagree::stats {

Workers::~Workers() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool Workers::cancelled() {
  if (!stop_ && cancelled_ && cancelled_()) stop_ = true;
  return stop_;
}

void Workers::guarded(const std::function<void()>& task) {
  try {
    task();
  } catch (...) {
    stop_ = true;
    std::lock_guard lock(mutex_);
    if (!thrown_) thrown_ = std::current_exception();
  }
}

void Workers::serve(std::size_t index) {
  std::uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    // A thread added after earlier rounds may wake at once on the old round number; its index is
    // beyond that round's `wanted_`, so it goes back to waiting.
    wake_.wait(lock, [&] { return quit_ || round_ != seen; });
    if (quit_) return;
    seen = round_;
    // A round that wants fewer threads than are kept leaves the others
    // waiting.
    if (index >= wanted_) continue;
    const std::function<void()>& worker = *worker_;
    lock.unlock();
    guarded(worker);
    lock.lock();
    if (--running_ == 0) ended_.notify_all();
  }
}

void Workers::run(unsigned threads, const std::function<void()>& worker,
                  const std::function<void()>& lead) {
  const bool poll = static_cast<bool>(cancelled_);
  // The kept threads this run takes: all of them with a cancellation
  // check, all but the calling thread's share without.
  const std::size_t others = poll ? threads : (threads > 0 ? threads - 1 : 0);
  while (threads_.size() < others) {
    try {
      threads_.emplace_back([this, index = threads_.size()] { serve(index); });
    } catch (const std::system_error& e) {
      error_ = e.code().message();
      stop_ = true;  // the run ends where it stands
      return;
    }
  }
  {
    std::lock_guard lock(mutex_);
    worker_ = &worker;
    wanted_ = others;
    running_ = others;
    thrown_ = nullptr;
    ++round_;
  }
  if (others > 0) wake_.notify_all();
  // Guarded because an exception leaving here would end the run while kept threads still use
  // `worker`.
  if (lead) guarded(lead);
  if (!poll) guarded(worker);
  std::unique_lock lock(mutex_);
  if (poll) {
    while (!ended_.wait_for(lock, std::chrono::milliseconds(20), [&] { return running_ == 0; })) {
      // Released during the check, so that workers can finish and count themselves out meanwhile.
      lock.unlock();
      cancelled();
      lock.lock();
    }
  } else {
    ended_.wait(lock, [&] { return running_ == 0; });
  }
  worker_ = nullptr;
  if (thrown_) {
    std::exception_ptr thrown = thrown_;
    thrown_ = nullptr;
    lock.unlock();
    std::rethrow_exception(thrown);
  }
}

}  // namespace treeagree::stats
