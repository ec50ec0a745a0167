#include "free_memory.h"

#include <cstdlib>  // the C library's own macros: __GLIBC__

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace treeagree::stats {

void giveBackFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace treeagree::stats
