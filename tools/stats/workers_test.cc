#include "workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <vector>

namespace treeagree::stats {
namespace {

TEST(Workers, ThrownOnAWorkerIsThrownOnTheCallerAfterAllEnd) {
  for (bool withCheck : {false, true}) {
    Workers workers(withCheck ? std::function<bool()>([] { return false; }) : nullptr);
    std::atomic<int> started{0}, ended{0};
    EXPECT_THROW(workers.run(4,
                             [&] {
                               if (started++ == 0) throw std::bad_alloc();
                               while (!workers.stopped()) std::this_thread::yield();
                               ++ended;
                             }),
                 std::bad_alloc);
    EXPECT_EQ(started, 4);
    EXPECT_EQ(ended, 3);  // the others saw the stop and ended before the throw
    EXPECT_TRUE(workers.stopped());
  }
}

TEST(Workers, CancellationCheckRunsOnTheCallingThreadAndStopsTheWorkers) {
  const std::thread::id caller = std::this_thread::get_id();
  int polls = 0;
  bool onCaller = true;
  Workers workers([&] {
    onCaller = onCaller && std::this_thread::get_id() == caller;
    return ++polls >= 3;
  });
  std::atomic<int> ended{0};
  workers.run(3, [&] {
    while (!workers.stopped()) std::this_thread::yield();
    ++ended;
  });
  EXPECT_TRUE(onCaller);
  EXPECT_EQ(polls, 3);
  EXPECT_EQ(ended, 3);
  EXPECT_TRUE(workers.stopped());
  EXPECT_TRUE(workers.error().empty());
}

TEST(Workers, LeadRunsOnTheCallingThreadBesideTheWorkers) {
  for (bool withCheck : {false, true}) {
    Workers workers(withCheck ? std::function<bool()>([] { return false; }) : nullptr);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> working{0}, done{0};
    bool leadOnCaller = false;
    int sawWorking = 0;
    workers.run(
        3,
        [&] {
          ++working;
          ++done;
        },
        [&] {
          leadOnCaller = std::this_thread::get_id() == caller;
          // The other threads work while the lead runs: without a check
          // two of the three, the calling thread's share waiting for it.
          const int others = withCheck ? 3 : 2;
          while (working < others) std::this_thread::yield();
          sawWorking = working;
        });
    EXPECT_TRUE(leadOnCaller);
    EXPECT_EQ(sawWorking, withCheck ? 3 : 2);
    EXPECT_EQ(done, 3);
  }
  // What the lead throws is thrown on the caller once the workers end.
  Workers workers(nullptr);
  EXPECT_THROW(workers.run(2, [] {}, [] { throw std::bad_alloc(); }), std::bad_alloc);
  EXPECT_TRUE(workers.stopped());
}

TEST(Workers, KeepsItsThreadsFromRunToRun) {
  for (bool withCheck : {false, true}) {
    Workers workers(withCheck ? std::function<bool()>([] { return false; }) : nullptr);
    std::mutex mutex;
    std::vector<std::set<std::thread::id>> ids;
    // Rounds of more, fewer and again more threads: each runs the worker
    // exactly once a thread, the later rounds on the threads of the first.
    for (unsigned threads : {4u, 2u, 1u, 4u, 6u}) {
      std::set<std::thread::id> round;
      std::atomic<unsigned> runs{0}, inside{0};
      workers.run(threads, [&] {
        ++runs;
        // Every thread of the round works at once: none waits for a round
        // of its own.
        ++inside;
        while (inside < threads) std::this_thread::yield();
        std::lock_guard lock(mutex);
        round.insert(std::this_thread::get_id());
      });
      EXPECT_EQ(runs, threads);
      EXPECT_EQ(round.size(), threads);
      ids.push_back(round);
    }
    EXPECT_FALSE(workers.stopped());
    std::set<std::thread::id> all;
    for (const auto& round : ids) all.insert(round.begin(), round.end());
    // The calling thread and 5 kept threads without a check; 6 kept
    // threads with one.
    EXPECT_EQ(all.size(), 6u);
  }
}

}  // namespace
}  // namespace treeagree::stats
