// How the fuzz targets stop on a broken invariant: a trap, which libFuzzer
// reports as a crash and keeps the input of.
#ifndef TREEAGREE_FUZZ_INVARIANT_H_
#define TREEAGREE_FUZZ_INVARIANT_H_

#include <cstdio>

[[noreturn]] inline void violated(const char* what) {
  std::fprintf(stderr, "invariant violated: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

#define CHECK(condition)                    \
  do {                                      \
    if (!(condition)) violated(#condition); \
  } while (false)

#endif  // TREEAGREE_FUZZ_INVARIANT_H_
