#include "engine/parts.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace treeagree::engine {
namespace {

TEST(RunParts, RunsEveryPartOnce) {
  for (unsigned n : {0u, 1u, 2u, 7u, 40u}) {
    std::vector<std::atomic<int>> runs(n);
    runParts(n, [&](unsigned k) { runs[k].fetch_add(1); });
    for (unsigned k = 0; k < n; ++k) EXPECT_EQ(runs[k].load(), 1) << n << " parts, part " << k;
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A child forked while other threads are counting runs its own parts: it
// neither inherits the parent's workers nor a lock one of them held.
TEST(RunParts, AChildForkedWhileOthersCountRunsItsParts) {
  // Under this toolchain's AddressSanitizer a child forked while other
  // threads allocate can hang in the sanitizer's own runtime (3 children of
  // 200 under a loaded test run, none in the plain build), so the test
  // says nothing about the pool there.
  if (kAddressSanitizer) GTEST_SKIP() << "the sanitizer's allocator is not fork-safe here";
  std::atomic<bool> stop{false};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&] {
      while (!stop.load()) runParts(4, [](unsigned) {});
    });
  }
  int hung = 0;
  for (int round = 0; round < 200; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(10);  // a hung child ends by the signal, which the parent sees
      std::atomic<int> ran{0};
      runParts(4, [&](unsigned) { ran.fetch_add(1); });
      _exit(ran.load() == 4 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++hung;
  }
  stop = true;
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(hung, 0);
}

TEST(RunParts, ThrowsWhatAPartThrewOnceAllHaveEnded) {
  std::atomic<int> ended{0};
  EXPECT_THROW(runParts(8,
                        [&](unsigned k) {
                          ended.fetch_add(1);
                          if (k == 5) throw std::bad_alloc();
                        }),
               std::bad_alloc);
  EXPECT_EQ(ended.load(), 8);
}

// Calls from several threads at once, and calls from within parts, each
// run all their parts once (the threads kept from call to call are shared
// by all of them).
TEST(RunParts, RunsEveryPartOfCallsFromManyThreadsAndFromWithinParts) {
  constexpr unsigned kCallers = 6, kCalls = 40, kOuter = 5, kInner = 3;
  std::vector<std::atomic<int>> runs(kCallers * kOuter * kInner);
  std::vector<std::thread> callers;
  for (unsigned c = 0; c < kCallers; ++c) {
    callers.emplace_back([&, c] {
      for (unsigned call = 0; call < kCalls; ++call) {
        runParts(kOuter, [&](unsigned outer) {
          runParts(kInner, [&](unsigned inner) {
            runs[(c * kOuter + outer) * kInner + inner].fetch_add(1);
          });
        });
      }
    });
  }
  for (std::thread& t : callers) t.join();
  for (std::size_t k = 0; k < runs.size(); ++k) EXPECT_EQ(runs[k].load(), int{kCalls}) << k;
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
#define TREEAGREE_CAN_LIMIT_ADDRESS_SPACE 1
#elif defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define TREEAGREE_CAN_LIMIT_ADDRESS_SPACE 1
#endif
#endif

#ifdef TREEAGREE_CAN_LIMIT_ADDRESS_SPACE
// With too little address space left for the threads' stacks, the parts
// still all run, on the calling thread.
TEST(RunParts, PartsWhoseThreadCannotStartRunOnTheCallingThread) {
  EXPECT_EXIT(
      {
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        // Room for what runs already, not for 64 stacks of 8 MiB.
        limit.rlim_cur = 256u << 20;
        setrlimit(RLIMIT_AS, &limit);
        std::vector<std::atomic<int>> runs(64);
        runParts(64, [&](unsigned k) { runs[k].fetch_add(1); });
        for (auto& r : runs) {
          if (r.load() != 1) std::_Exit(1);
        }
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace treeagree::engine
