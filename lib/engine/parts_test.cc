#include "engine/parts.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <stdexcept>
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
