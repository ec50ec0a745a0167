// treeagree: reads the language list, distance matrix and tree on standard
// input and reports how well tree and matrix agree. Takes no arguments.
#include "driver/run.h"
#include "platform/platform.h"

namespace {
// Static storage: zero at start, and pages that a small run never touches
// cost nothing.
treeagree::RunState state;
}  // namespace

int main() {
  treeagree::currentPlatform();  // installs the signal dispositions first
  treeagree::runTreeAgree(state);
}
