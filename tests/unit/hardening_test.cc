// Whole runs in-process on streams that break part way: an output device
// that refuses every write from some byte on (access denied, full, or some
// other error), and an input whose system read fails at some byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "driver/run.h"
#include "platform/memory_platform.h"
#include "platform/platform.h"

namespace treeagree {
namespace {

constexpr std::string_view kInput =
    "    1   A\n    2   B\n    3   C\n    4   D\n    0\n\n\n\n"
    "          0.30\n          0.50   0.60\n          0.55   0.70   0.60\n\n"
    "((A:1.0,B:2.0):0.5,(C:1.0,D:3.0):1.0);\n";

constexpr std::string_view kOutput =
    "\r\n          NPR     NER    GAMMA      TAU\r\n"
    "\r\n           14       2    .7143    .6667\r\n"
    "\r\nStop - Program terminated.\r\n\r\n";

// The heading line ends at byte 41 of the output, the value line at 84: the
// two records whose text can fail the run.
constexpr std::size_t kHeadingEnd = 41;
constexpr std::size_t kValuesEnd = 84;

std::string report(char letter, int code, std::string_view context, std::string_view message) {
  return "\r\nrun-time error " + std::string(1, letter) + std::to_string(6000 + code) + ": " +
         std::string(context) + "\r\n- " + std::string(message) + "\r\n";
}

const std::string kDenied = report('F', 421, "WRITE(CON)", "access to standard output denied");
const std::string kFull = report('F', 422, "WRITE(CON)", "no space left on the output device");
const std::string kUnreadable = report(
    'F', 500, "READ(CON)", "standard input could not be read (closed or not readable)");

// Standard input from memory whose system read fails once `readFailsAt`
// bytes have been delivered; standard output that takes `capacity` bytes and
// fails, with `refusal`, every write that does not fit.
class BrokenStreams final : public Platform {
 public:
  BrokenStreams(std::string_view input, std::size_t readFailsAt, std::size_t capacity,
                WriteStatus refusal, std::size_t chunk = SIZE_MAX)
      : input_(input),
        readFailsAt_(readFailsAt),
        capacity_(capacity),
        refusal_(refusal),
        chunk_(chunk) {}

  long readInput(char* buffer, std::size_t size) override {
    if (position_ >= readFailsAt_ && position_ < input_.size()) return -1;
    std::size_t n = std::min({size, chunk_, input_.size() - position_, readFailsAt_ - position_});
    std::memcpy(buffer, input_.data() + position_, n);
    position_ += n;
    return static_cast<long>(n);
  }
  bool inputIsTerminal() override { return false; }
  WriteStatus writeOutput(const char* data, std::size_t size) override {
    // Like a real device: what fits goes out, and the write that does not
    // fit fails, as does every later one.
    const std::size_t room = capacity_ - output_.size();
    output_.append(data, std::min(size, room));
    return size <= room ? WriteStatus::kOk : refusal_;
  }
  void writeError(const char* data, std::size_t size) override { error_.append(data, size); }
  [[noreturn]] void endProcess(int status) override {
    runExitHook();
    throw ProcessExit{status};
  }

  std::string output_;
  std::string error_;

 private:
  std::string_view input_;
  std::size_t position_ = 0;
  std::size_t readFailsAt_;
  std::size_t capacity_;
  WriteStatus refusal_;
  std::size_t chunk_;  // the most bytes one read delivers
};

struct Outcome {
  int status = -1;
  std::string output;
  std::string error;
};

Outcome runOn(BrokenStreams& platform) {
  auto state = std::make_unique<RunState>();
  installPlatform(&platform);
  Outcome run;
  try {
    runTreeAgree(*state);
  } catch (const ProcessExit& exit) {
    run.status = exit.status;
  }
  installPlatform(nullptr);
  run.output = platform.output_;
  run.error = platform.error_;
  return run;
}

TEST(BrokenOutput, OnlyRefusedRecordTextEndsTheRun) {
  ASSERT_EQ(kOutput.substr(0, kHeadingEnd).back(), 'U');
  ASSERT_EQ(kOutput.substr(0, kValuesEnd).substr(kValuesEnd - 5), ".6667");
  struct Case {
    WriteStatus refusal;
    const std::string* report;  // nullptr: the refusals are ignored
  };
  const Case kinds[] = {
      {WriteStatus::kAccessDenied, &kDenied},
      {WriteStatus::kDeviceFull, &kFull},
      {WriteStatus::kOtherError, nullptr},
  };
  // Refused from the first byte; inside and right after the heading;
  // inside and right after the value line; the stop text; the last line end.
  const std::size_t capacities[] = {0,  1,  2,  40,  kHeadingEnd, 43, 45, 60,
                                    83, kValuesEnd, 86, 90, kOutput.size() - 2,
                                    kOutput.size()};
  for (const Case& kind : kinds) {
    for (std::size_t capacity : capacities) {
      BrokenStreams platform(kInput, kInput.size(), capacity, kind.refusal);
      const Outcome run = runOn(platform);
      const bool fails = kind.report != nullptr && capacity < kValuesEnd;
      SCOPED_TRACE("capacity " + std::to_string(capacity) + " refusal " +
                   std::to_string(static_cast<int>(kind.refusal)));
      EXPECT_EQ(run.output, kOutput.substr(0, capacity));
      EXPECT_EQ(run.status, fails ? 1 : 0);
      EXPECT_EQ(run.error, fails ? *kind.report : "");
    }
  }
}

TEST(BrokenInput, AFailedReadBeforeTheLastNeededByteIs500) {
  // The tree's record ends at the LF, the last byte: a failure after it is
  // never met, because nothing more is read.
  const std::size_t lastNeeded = kInput.size() - 1;
  const std::size_t failures[] = {0, 1, 9, 10, 45, 50, 60, 100, 120, 125, 140, lastNeeded};
  for (std::size_t at : failures) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, SIZE_MAX}) {
      BrokenStreams platform(kInput, at, SIZE_MAX, WriteStatus::kOk, chunk);
      const Outcome run = runOn(platform);
      SCOPED_TRACE("read fails at byte " + std::to_string(at) + ", reads of at most " +
                   std::to_string(chunk));
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.output, "");
      EXPECT_EQ(run.error, kUnreadable);
    }
  }
  BrokenStreams platform(kInput, kInput.size(), SIZE_MAX, WriteStatus::kOk);
  const Outcome run = runOn(platform);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, kOutput);
  EXPECT_EQ(run.error, "");
}

}  // namespace
}  // namespace treeagree
