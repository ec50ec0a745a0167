// Memory the run has freed, given back to the system.
#ifndef TREEAGREE_TOOLS_STATS_FREE_MEMORY_H_
#define TREEAGREE_TOOLS_STATS_FREE_MEMORY_H_

namespace treeagree::stats {

// Returns the pages of freed blocks to the system where the C library can
// (glibc: malloc_trim). A reader's many small blocks (a matrix's rows of
// cells) lie in the heap among blocks still held, so freeing them alone
// leaves their pages resident, and the larger arrays made after them come
// from fresh pages rather than from these; without this call the cells
// dropped would still count in the process's peak.
void giveBackFreedMemory();

}  // namespace treeagree::stats

#endif  // TREEAGREE_TOOLS_STATS_FREE_MEMORY_H_
