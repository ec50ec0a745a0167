// Running the parts of one count side by side.
#ifndef TREEAGREE_LIB_ENGINE_PARTS_H_
#define TREEAGREE_LIB_ENGINE_PARTS_H_

#include <functional>

namespace treeagree::engine {

// Runs part(0) … part(n - 1), part 0 on the calling thread and each other
// on a thread of its own where the system starts one; a part whose thread
// cannot start (no threads or memory left) runs on the calling thread once
// part 0 is done. Every caller's parts add up integer counts, so which
// thread ran which part never changes a result, only the time. Returns
// once all parts have ended; the first exception a part threw (out of
// memory) is thrown again here, after every part has been joined.
// A part must not wait for another part: they may run one after another.
void runParts(unsigned n, const std::function<void(unsigned part)>& part);

}  // namespace treeagree::engine

#endif  // TREEAGREE_LIB_ENGINE_PARTS_H_
