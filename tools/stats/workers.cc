#include "workers.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace treeagree::stats {

bool Workers::cancelled() {
  if (!stop_ && cancelled_ && cancelled_()) stop_ = true;
  return stop_;
}

void Workers::run(unsigned threads, const std::function<void()>& worker,
                  const std::function<void()>& lead) {
  const bool poll = static_cast<bool>(cancelled_);
  std::mutex mutex;
  std::condition_variable ended;
  unsigned running = 0;
  // What a worker throws (out of memory) stops the others and is thrown
  // again on the calling thread once all are joined.
  std::exception_ptr thrown;
  const auto guarded = [&](const std::function<void()>& task) {
    try {
      task();
    } catch (...) {
      stop_ = true;
      std::lock_guard lock(mutex);
      if (!thrown) thrown = std::current_exception();
    }
  };
  const auto counted = [&] {
    guarded(worker);
    std::lock_guard lock(mutex);
    --running;
    ended.notify_all();
  };
  std::vector<std::thread> others;
  bool started = true;
  for (unsigned t = poll ? 0 : 1; t < threads && started; ++t) {
    {
      std::lock_guard lock(mutex);
      ++running;
    }
    try {
      others.emplace_back(counted);
    } catch (const std::system_error& e) {
      {
        std::lock_guard lock(mutex);
        --running;
      }
      error_ = e.code().message();
      stop_ = true;  // the workers that did start end at their next task
      started = false;
    }
  }
  if (started && lead) guarded(lead);
  if (started && !poll) guarded(worker);
  if (poll) {
    std::unique_lock lock(mutex);
    while (!ended.wait_for(lock, std::chrono::milliseconds(20), [&] { return running == 0; })) {
      lock.unlock();
      cancelled();
      lock.lock();
    }
  }
  for (std::thread& t : others) t.join();
  if (thrown) std::rethrow_exception(thrown);
}

}  // namespace treeagree::stats
