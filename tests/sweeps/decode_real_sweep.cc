// Every 7-byte matrix field over the bytes that matter to the real-field
// grammar, through the whole field path (RecordReader::readReal(7, 2) on a
// memory stream), against a slow reference of its own: its own grammar
// check, and the value by strtod of a canonical decimal string, rounded once
// more to single precision.
//
// The alphabet: the ten digits, '.', '+', '-', 'E', 'D', blank and ','
// (17 bytes, 17^7 = 410,338,673 fields). A failure ends a run through the
// one process-wide platform, so the sweep runs in one forked process per
// core, each with its own platform, rather than in threads of one process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory_platform.h"
#include "platform/platform.h"
#include "records/record_reader.h"

namespace treeagree {
namespace {

// Each field is numbered by an index in base 17, which fieldOf turns into bytes. toolField and
// referenceField each reduce those bytes to an Outcome, and sweep compares the two over a range of
// indices. The full test forks one process per range; each sends its Report back through a pipe,
// and the parent adds them up. A smaller test first holds both decoders to fields with known
// values, so that an agreement in the sweep means something.
constexpr char kAlphabet[] = "0123456789.+-ED ,";
constexpr int kSymbols = sizeof kAlphabet - 1;
constexpr int kWidth = 7;

// The outcome of one field: the failure code (0 when it decodes) and the
// bits of the value.
struct Outcome {
  int code;
  uint32_t bits;
  bool operator==(const Outcome&) const = default;
};

bool digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly kWidth bytes and needs no terminator. A failure carries zero bits, as in
// toolField, so two failures are equal when their codes are.
Outcome referenceField(const char* field) {
  // The field text: the non-blank bytes before the first comma.
  char t[kWidth];
  int n = 0;
  for (int i = 0; i < kWidth; ++i) {
    if (field[i] == ' ' || field[i] == '\t') continue;
    if (field[i] == ',') break;
    t[n++] = field[i];
  }
  int i = 0;
  bool negative = false;
  if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  // A zero keeps its sign: "      -" decodes to the bits 80000000, not 0.
  const uint32_t zero = negative ? 0x80000000u : 0u;
  // No text, or a lone point, is a zero rather than an error. ".E" is longer, so it passes on and
  // fails below for want of a digit.
  if (i == n || (i + 1 == n && t[i] == '.')) return {0, zero};

  std::string mantissa;
  int fractionDigits = 0;
  bool point = false;
  for (; i < n; ++i) {
    if (digit(t[i])) {
      mantissa += t[i];
      if (point) ++fractionDigits;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      // A second point also stops here and is then refused as the start of an exponent, so "1.5.5"
      // gives 103.
      break;
    }
  }
  if (mantissa.empty()) return {103, 0};

  long exponent = 0;
  if (i < n) {
    bool negativeExponent = false;
    // The letter may be left out when a sign is there: "1.5-3" is 0.0015.
    if (t[i] == 'E' || t[i] == 'e' || t[i] == 'D' || t[i] == 'd') {
      ++i;
      if (i < n && (t[i] == '+' || t[i] == '-')) negativeExponent = t[i++] == '-';
    } else if (t[i] == '+' || t[i] == '-') {
      negativeExponent = t[i++] == '-';
    } else {
      return {103, 0};
    }
    int exponentDigits = 0;
    // At most five exponent digits fit beside a mantissa digit and a letter or sign, so the sum
    // stays below 100000.
    for (; i < n && digit(t[i]); ++i, ++exponentDigits) exponent = exponent * 10 + (t[i] - '0');
    if (exponentDigits == 0 || i < n) return {103, 0};
    if (negativeExponent) exponent = -exponent;
  }
  // Without a point the last two digits are decimals: "1234" becomes 1234e-2, or 12.34, and "15E2"
  // becomes 15e0. A written point overrides that: "1.5E2" is 15 with one fraction digit, so 15e1,
  // or 150.
  const long scale = point ? fractionDigits : 2;
  const std::string canonical =
      (negative ? "-" : "") + mantissa + "e" + std::to_string(exponent - scale);
  errno = 0;
  const double value = std::strtod(canonical.c_str(), nullptr);
  // Infinity also exceeds FLT_MAX, so this test must come first to keep 102 apart from 104.
  // Underflow is no failure: "-1E-999" gives -0.
  if (std::isinf(value)) return {102, 0};
  // The limit is tested on the double, before the conversion to float could round a value just
  // above it back down.
  if (std::fabs(value) > FLT_MAX) return {104, 0};
  return {0, std::bit_cast<uint32_t>(static_cast<float>(value))};
}

// The field through the tool's own path, as the first field of a matrix
// record that has no skipped columns.
Outcome toolField(const char* field) {
  char record[kWidth + 1];
  std::memcpy(record, field, kWidth);
  record[kWidth] = '\n';
  MemoryPlatform platform(std::string_view(record, sizeof record));
  installPlatform(&platform);
  // The bits stay 0 unless readReal returns, which is what the reference gives for a failure.
  Outcome outcome{0, 0};
  try {
    RecordReader reader;
    reader.nextRecord();
    outcome.bits = std::bit_cast<uint32_t>(reader.readReal(kWidth, 2));
  } catch (const ProcessExit&) {
    // "\r\nrun-time error F6103: READ(CON)\r\n..."
    const std::string& error = platform.error();
    // The size test comes first because compare throws when its start lies past the end. The
    // prefix takes 17 bytes, the letter is byte 17 and the four digits are bytes 18 to 21, so 6103
    // yields 103.
    if (error.size() > 33 && error.compare(0, 17, "\r\nrun-time error ") == 0 &&
        error[17] == 'F' && error.compare(22, 13, ": READ(CON)\r\n") == 0) {
      outcome.code = std::atoi(error.substr(18, 4).c_str()) - 6000;
    } else {
      // The reference never returns -1, so such a report always counts as a mismatch.
      outcome.code = -1;  // no well-formed report
    }
  }
  // The platform is a local object, so it must be uninstalled before it goes out of scope.
  installPlatform(nullptr);
  return outcome;
}

// The last byte varies fastest: index 0 is "0000000", 16 is "000000," and 17 is "0000010". No
// terminator is written.
void fieldOf(uint64_t index, char* field) {
  for (int i = kWidth - 1; i >= 0; --i) {
    field[i] = kAlphabet[index % kSymbols];
    index /= kSymbols;
  }
}

TEST(DecodeRealSweep, ReferenceKnowsTheDocumentedFields) {
  struct Case {
    const char* field;
    Outcome outcome;
  };
  // Comparing bits tells -0.0f from 0.0f, which compare equal as floats.
  auto value = [](float v) { return Outcome{0, std::bit_cast<uint32_t>(v)}; };
  const Case cases[] = {
      {"   1234", value(12.34f)},   {"  0.5  ", value(0.5f)},      {"    -15", value(-0.15f)},
      {"  1.5E2", value(150.0f)},  {"  1.5-3", value(0.0015f)},   {"   15E2", value(15.0f)},
      {"      -", value(-0.0f)},   {"       ", value(0.0f)},      {"   12x5", {103, 0}},
      {"1.0E+39", {104, 0}},       {"1.5,2.2", value(1.5f)},     {"  1E999", {102, 0}},
      {"1E-9999", value(0.0f)},    {"-1E-999", value(-0.0f)},    {"  1.5.5", {103, 0}},
      {"    1E+", {103, 0}},       {"     +.", value(0.0f)},     {"     .E", {103, 0}},
      {"1D-47  ", value(0.0f)},    {" 1.4-45", value(0x1p-149f)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(referenceField(c.field), c.outcome) << "'" << c.field << "'";
    EXPECT_EQ(toolField(c.field), c.outcome) << "'" << c.field << "'";
  }
}

// What one worker process sends back.
struct Report {
  // The struct crosses the pipe as raw bytes, so it must stay trivially copyable and hold no
  // pointers.
  uint64_t fields;
  uint64_t decoded;
  uint64_t failed[3];  // 102, 103, 104
  uint64_t mismatches;
  struct Mismatch {
    uint64_t index;
    Outcome got, want;
  } first[8];
};

Report sweep(uint64_t begin, uint64_t end) {
  Report report{};
  char field[kWidth];
  for (uint64_t index = begin; index < end; ++index) {
    fieldOf(index, field);
    const Outcome got = toolField(field);
    const Outcome want = referenceField(field);
    ++report.fields;
    // The tallies follow the reference, so they describe the grammar even where the tool
    // disagrees.
    if (want.code == 0) ++report.decoded;
    if (want.code >= 102 && want.code <= 104) ++report.failed[want.code - 102];
    if (!(got == want)) {
      // The count before its increment is the free slot. It goes on past 8, so readers of first
      // must cap it.
      if (report.mismatches < 8) report.first[report.mismatches] = {index, got, want};
      ++report.mismatches;
    }
  }
  return report;
}

TEST(DecodeRealSweep, EverySevenByteField) {
  uint64_t total = 1;
  for (int i = 0; i < kWidth; ++i) total *= kSymbols;
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  const auto start = std::chrono::steady_clock::now();

  struct Worker {
    pid_t pid;
    int pipe;
  };
  std::vector<Worker> running;
  for (unsigned w = 0; w < workers; ++w) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Each range ends where the next begins and the last ends at total, so the division's
    // remainder is spread without gap or overlap.
    const uint64_t begin = total * w / workers;
    const uint64_t end = total * (w + 1) / workers;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      const Report report = sweep(begin, end);
      const char* p = reinterpret_cast<const char*>(&report);
      for (std::size_t left = sizeof report; left > 0;) {
        const ssize_t n = write(fds[1], p, left);
        if (n <= 0) _exit(2);
        p += n;
        left -= static_cast<std::size_t>(n);
      }
      // _exit keeps the child from running the rest of the test program and from flushing output
      // buffers copied from the parent.
      _exit(0);
    }
    // While the parent held this end open, its read would never see end of file from a worker that
    // died.
    close(fds[1]);
    running.push_back({pid, fds[0]});
  }

  Report sum{};
  for (const Worker& worker : running) {
    Report report{};
    char* p = reinterpret_cast<char*>(&report);
    std::size_t got = 0;
    // A read may return only part of the report; end of file or an error leaves got short.
    while (got < sizeof report) {
      const ssize_t n = read(worker.pipe, p + got, sizeof report - got);
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    close(worker.pipe);
    int status = 0;
    waitpid(worker.pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker died: " << status;
    ASSERT_EQ(got, sizeof report);
    sum.fields += report.fields;
    sum.decoded += report.decoded;
    for (int k = 0; k < 3; ++k) sum.failed[k] += report.failed[k];
    for (uint64_t m = 0; m < std::min<uint64_t>(report.mismatches, 8); ++m) {
      const auto& x = report.first[m];
      // The zeroed extra byte ends the string for printf.
      char field[kWidth + 1] = {};
      fieldOf(x.index, field);
      std::printf("mismatch: field '%s': got code %d bits %08X, want code %d bits %08X\n", field,
                  x.got.code, x.got.bits, x.want.code, x.want.bits);
    }
    sum.mismatches += report.mismatches;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf(
      "readReal(7, 2): %llu fields, %llu decode, %llu fail 102, %llu fail 103, %llu fail 104; "
      "%llu mismatches; %.1f s in %u processes\n",
      static_cast<unsigned long long>(sum.fields), static_cast<unsigned long long>(sum.decoded),
      static_cast<unsigned long long>(sum.failed[0]), static_cast<unsigned long long>(sum.failed[1]),
      static_cast<unsigned long long>(sum.failed[2]),
      static_cast<unsigned long long>(sum.mismatches), seconds, workers);
  // Without this check, a range that was skipped could pass as free of mismatches.
  EXPECT_EQ(sum.fields, total);
  EXPECT_EQ(sum.mismatches, 0u);
}

}  // namespace
}  // namespace treeagree
