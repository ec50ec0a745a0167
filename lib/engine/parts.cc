#include "engine/parts.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace treeagree::engine {
namespace {

// The parts of one call not yet taken, and those being run.
struct Batch {
  const std::function<void(unsigned)>* part;
  std::vector<unsigned> left;  // taken from the back
  unsigned running = 0;
  std::exception_ptr thrown;
  std::condition_variable ended;
};

// Threads kept waiting for parts from one call to the next: starting a
// thread costs 60 to 300 microseconds here, and one count runs several
// rounds of parts on 15 threads. A worker takes the oldest call's next
// part; a call's parts no worker has taken are run by the calling thread
// once its own part is done, so a part whose thread cannot start, or
// waits for a free worker, still runs. The pool is never destroyed (its
// threads may be waiting at exit), and a child process forked from this
// one starts a pool of its own (the workers are not copied into it).
class Pool {
 public:
  // The pool of this process. A forked child sees its parent's pool, whose
  // workers it does not have, by the process it was made in, and makes its
  // own: no lock or handler is needed, so none can be inherited held, even
  // by a fork in the middle of the first call.
  static Pool& get() {
    const pid_t self = getpid();
    Pool* pool = current_.load(std::memory_order_acquire);
    while (pool == nullptr || pool->process_ != self) {
      Pool* fresh = new Pool(self);
      if (current_.compare_exchange_strong(pool, fresh, std::memory_order_acq_rel)) return *fresh;
      delete fresh;  // another thread made this process's pool first
    }
    return *pool;
  }

  void run(unsigned n, const std::function<void(unsigned)>& part) {
    Batch batch{&part, {}, 0, nullptr, {}};
    for (unsigned k = n; k-- > 1;) batch.left.push_back(k);
    {
      std::unique_lock lock(mutex_);
      if (!batch.left.empty()) {
        batches_.push_back(&batch);
        for (auto want = static_cast<unsigned>(batch.left.size()); idle_ + starting_ < want;) {
          try {
            std::thread([this] { work(); }).detach();
            ++starting_;
          } catch (...) {  // no threads or memory left: the caller runs the rest
            break;
          }
        }
        waiting_.notify_all();
      }
    }
    runGuarded(batch, 0);
    std::unique_lock lock(mutex_);
    while (!batch.left.empty()) {
      const unsigned k = take(batch);
      lock.unlock();
      runGuarded(batch, k);
      lock.lock();
    }
    batch.ended.wait(lock, [&] { return batch.running == 0; });
    if (batch.thrown) std::rethrow_exception(batch.thrown);
  }

 private:
  // Takes the batch's next part; the pool's lock is held.
  unsigned take(Batch& batch) {
    const unsigned k = batch.left.back();
    batch.left.pop_back();
    if (batch.left.empty()) {
      for (auto it = batches_.begin(); it != batches_.end(); ++it) {
        if (*it == &batch) {
          batches_.erase(it);
          break;
        }
      }
    }
    return k;
  }

  void runGuarded(Batch& batch, unsigned k) {
    try {
      (*batch.part)(k);
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!batch.thrown) batch.thrown = std::current_exception();
    }
  }

  void work() {
    std::unique_lock lock(mutex_);
    --starting_;
    for (;;) {
      if (batches_.empty()) {
        ++idle_;
        waiting_.wait(lock, [&] { return !batches_.empty(); });
        --idle_;
      }
      Batch& batch = *batches_.front();
      const unsigned k = take(batch);
      ++batch.running;
      lock.unlock();
      runGuarded(batch, k);
      lock.lock();
      // The caller returns once it sees none running, so the batch is
      // touched only under the lock.
      if (--batch.running == 0) batch.ended.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable waiting_;
  std::deque<Batch*> batches_;
  unsigned idle_ = 0, starting_ = 0;
  explicit Pool(pid_t process) : process_(process) {}

  const pid_t process_;
  static inline std::atomic<Pool*> current_{nullptr};
};

}  // namespace

void runParts(unsigned n, const std::function<void(unsigned part)>& part) {
  if (n == 0) return;
  // One part needs no other thread, nor the pool's lock (the counts of
  // many permutations at once run their parts one at a time).
  if (n == 1) {
    part(0);
    return;
  }
  Pool::get().run(n, part);
}

}  // namespace treeagree::engine
