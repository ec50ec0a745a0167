// The ancestors two leaves share, from their ancestor lists.
#ifndef TREEAGREE_TREE_SHARED_ANCESTORS_H_
#define TREEAGREE_TREE_SHARED_ANCESTORS_H_

#include <cstddef>
#include <cstdint>

namespace treeagree {

// The number of leading places two ancestor lists (root first, a[0] and
// b[0] the root's place, `count` places compared) hold alike: the ancestors
// the two leaves share. Every node stands at one place, its depth, in every
// list that holds it; a node enters a list only while it is open, and while
// it is open the places below it cannot change. So two lists holding the
// same node at place p agree at every place before it, and agreement is a
// leading part whose end a binary search over the places finds.
inline std::size_t sharedAncestors(const int32_t* a, const int32_t* b, std::size_t count) {
  std::size_t shared = 0;  // places 0 .. shared-1 agree
  while (count > 0) {
    const std::size_t half = count / 2;
    const std::size_t probe = shared + half;
    if (a[probe] == b[probe]) {
      shared = probe + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  return shared;
}

}  // namespace treeagree

#endif  // TREEAGREE_TREE_SHARED_ANCESTORS_H_
