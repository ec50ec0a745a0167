#include "engine/parts.h"

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace treeagree::engine {

void runParts(unsigned n, const std::function<void(unsigned part)>& part) {
  std::mutex mutex;
  std::exception_ptr thrown;
  const auto guarded = [&](unsigned k) {
    try {
      part(k);
    } catch (...) {
      std::lock_guard lock(mutex);
      if (!thrown) thrown = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  std::vector<unsigned> here;  // parts whose thread did not start
  for (unsigned k = 1; k < n; ++k) {
    try {
      threads.emplace_back(guarded, k);
    } catch (const std::system_error&) {
      here.push_back(k);
    }
  }
  if (n > 0) guarded(0);
  for (unsigned k : here) guarded(k);
  for (std::thread& t : threads) t.join();
  if (thrown) std::rethrow_exception(thrown);
}

}  // namespace treeagree::engine
