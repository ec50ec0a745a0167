/*
 * Keeps the one pointer that selects the platform for the whole process; null means
 * processPlatform().
 */
#include "platform/platform.h"

namespace treeagree {
namespace {

Platform* installed = nullptr;

}  // namespace

Platform& currentPlatform() { return installed != nullptr ? *installed : processPlatform(); }

void installPlatform(Platform* platform) { installed = platform; }

Platform* installedPlatform() { return installed; }

}  // namespace treeagree
