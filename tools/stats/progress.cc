/*
 * Keeps a status line up to date from a thread of its own, which wakes every 200 ms until finish()
 * stops it. The mutex covers the drawing, the unit, the note and drawn_, which tells whether a
 * line is on the terminal; other output erases that line first and the next wake-up draws it
 * again.
 */
#include "progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace treeagree::stats {

Progress::Progress(bool enabled, const std::function<void(std::string_view)>& err)
    : enabled_(enabled), err_(err) {
  if (!enabled_) return;
  try {
    thread_ = std::thread([this] { loop(); });
  } catch (const std::system_error&) {
    // From here on finish() does nothing and whileCleared() writes without the lock.
    enabled_ = false;  // a run without its bar
  }
}

void Progress::finish() {
  // After the join the thread is no longer joinable, so a second call returns here.
  if (!enabled_ || !thread_.joinable()) return;
  {
    // Setting stop_ under the lock keeps the thread from missing the wake-up between its check and
    // its sleep. The lock must be released before join(), since the thread needs it to leave its
    // wait.
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  if (drawn_) err_("\r\033[K");
  drawn_ = false;
}

void Progress::print(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (drawn_) err_("\r\033[K");
  drawn_ = false;
  err_(text);
}

void Progress::whileCleared(const std::function<void()>& write) {
  if (!enabled_) {
    write();
    return;
  }
  std::lock_guard lock(mutex_);
  if (drawn_) err_("\r\033[K");
  drawn_ = false;
  // Runs with the lock held, so the callback must not call print(), setUnit() or setNote(), which
  // take it too.
  write();
}

namespace {

// "1:05", "12:00:03".
std::string clock(std::chrono::seconds time) {
  const auto t = static_cast<long long>(time.count());
  char buffer[32];
  if (t >= 3600) {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld:%02lld", t / 3600, t / 60 % 60, t % 60);
  } else {
    std::snprintf(buffer, sizeof buffer, "%lld:%02lld", t / 60, t % 60);
  }
  return buffer;
}

}  // namespace

void Progress::setUnit(std::string unit) {
  std::lock_guard lock(mutex_);
  unit_ = std::move(unit);
}

void Progress::setNote(std::string note) {
  std::lock_guard lock(mutex_);
  note_ = std::move(note);
}

void Progress::loop() {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  // The wait gives up the lock, which lets the other methods in between two drawings.
  while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_; })) {
    // A run shorter than a second shows no bar.
    if (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) continue;
    const uint64_t done = done_, total = total_;
    std::string line = "\r\033[K";
    if (total > 0) {
      const int width = 30;
      // Capping done at total keeps the count of blanks from going negative. 50 of 200 gives 7
      // marks of 30.
      const auto filled = static_cast<int>(std::min<uint64_t>(done, total) * width / total);
      line += '[';
      line.append(static_cast<std::size_t>(filled), '#');
      line.append(static_cast<std::size_t>(width - filled), ' ');
      line += "] " + std::to_string(done * 100 / total) + "% " + std::to_string(done) + "/" +
              std::to_string(total);
    } else {
      line += std::to_string(done) + " " + unit_;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    line += "  " + clock(elapsed);
    // Without anything done there is no pace to divide by. After 20 s, 50 of 200 leaves 20 * 150 /
    // 50 = 60 s, shown as "1:00".
    if (total > 0 && done > 0 && done < total) {
      // The time left at the pace so far.
      const auto left = std::chrono::seconds(static_cast<long long>(
          static_cast<double>(elapsed.count()) * static_cast<double>(total - done) /
          static_cast<double>(done)));
      line += ", about " + clock(left) + " left";
    }
    if (!note_.empty()) line += "  " + note_;
    err_(line);
    drawn_ = true;
  }
}

}  // namespace treeagree::stats
