// libFuzzer target: the whole run, in-process, on one input buffer.
//
// Every input is run on memory streams, each run on a zero-filled RunState
// on the heap (so the address sanitizer sees the edges of the tables):
//   1. as a file or pipe, in one read;
//   2. as a file or pipe whose reads return only a few bytes each, which
//      puts record and field boundaries at every offset of the read buffer;
//   3. as an interactive terminal.
// Run 2 must give the very bytes of run 1. Run 3 only adds failures (the
// 132-byte line limit, the Ctrl-Z line), so it either gives the bytes of
// run 1 or ends earlier with F6407 or F6501. Two more runs check the record
// rules as a whole:
//   4. an input without CR, with every LF made CR LF, must give the bytes of
//      run 1 (a CR before the LF is never seen);
//   5. after a complete run, more records appended to an input that ends
//      with LF must change nothing: nothing is read after the tree's ';'
//      record.
//
// Each outcome must be one of the two shapes a run can end in:
//   status 0: standard error empty, standard output exactly the report of
//             the result (computed here independently) and the stop text;
//   status 1: standard error one well-formed three-line failure report,
//             standard output empty, or the three heading records and the
//             late CR LF when the statistics overflowed (M6104).
// On top of that the counts must be possible (NER <= NPR <= N(N-1)/2) and
// every agreement kernel the machine runs, and the sorted count, must give
// the reference's result.
// A violation traps, which libFuzzer reports as a crash with the input.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "driver/run.h"
#include "agreement/sorted_count_reference.h"
#include "invariant.h"
#include "platform/memory_platform.h"
#include "platform/platform.h"
#include "records/run_time_error.h"
#include "agreement/agreement.h"
#include "agreement/agreement_reference.h"

namespace {

using treeagree::AgreementKernel;
using treeagree::AgreementResult;
using treeagree::FailureKind;
using treeagree::MemoryPlatform;
using treeagree::ProcessExit;
using treeagree::RunState;

constexpr std::string_view kHeader =
    "\r\n          NPR     NER    GAMMA      TAU\r\n";
constexpr std::string_view kStop = "\r\nStop - Program terminated.\r\n\r\n";

struct Outcome {
  int status = -1;
  std::string output;
  std::string error;
  const RunState* state = nullptr;  // valid until the next run
};

// One heap block for every run, zeroed before each: the same start as a
// freshly value-initialised RunState, without mapping and faulting in a
// third of a megabyte for every run of every input.
RunState& freshState() {
  static_assert(std::is_trivially_copyable_v<RunState>);
  static RunState* const state = new RunState();
  std::memset(static_cast<void*>(state), 0, sizeof *state);
  return *state;
}

Outcome runPipeline(std::string_view input, bool terminal, std::size_t chunk) {
  Outcome outcome;
  RunState& state = freshState();
  outcome.state = &state;
  MemoryPlatform platform(input, terminal);
  if (chunk != 0) platform.setReadChunk(chunk);
  treeagree::installPlatform(&platform);
  try {
    treeagree::runTreeAgree(state);
  } catch (const ProcessExit& exit) {
    outcome.status = exit.status;
  }
  treeagree::installPlatform(nullptr);
  outcome.output = platform.output();
  outcome.error = platform.error();
  return outcome;
}

// A fixed-point field of 9 columns with 4 decimals for |v| <= 1, by a route
// of its own: v x 10^4 is exact in double (24 + 14 significant bits), and
// llround sends halfway cases away from zero.
std::string fixedField(float v) {
  CHECK(std::fabs(v) <= 1.0f);
  const long long q = std::llround(std::fabs(static_cast<double>(v)) * 10000.0);
  char text[16];
  std::snprintf(text, sizeof text, "%s%s.%04lld", std::signbit(v) && q != 0 ? "-" : "",
                q >= 10000 ? "1" : "", q % 10000);
  char field[16];
  std::snprintf(field, sizeof field, "%9s", text);
  return field;
}

std::string expectedReport(const AgreementResult& r) {
  char counts[32];
  std::snprintf(counts, sizeof counts, "%14d%8d", r.NPR, r.NER);
  std::string line = std::string(counts + 1) + fixedField(r.GAMMA) + fixedField(r.TAU);
  return std::string(kHeader) + "\r\n" + line + "\r\n" + std::string(kStop);
}

// The code of a well-formed failure report, with its kind; traps on any
// other shape.
struct Failure {
  char letter;
  int code;
};

Failure parseFailure(const std::string& error) {
  constexpr std::string_view head = "\r\nrun-time error ";
  CHECK(error.compare(0, head.size(), head) == 0);
  const std::size_t lineEnd = error.find("\r\n", head.size());
  CHECK(lineEnd != std::string::npos);
  const std::string line = error.substr(head.size(), lineEnd - head.size());
  CHECK(line.size() > 5);
  const char letter = line[0];
  int code = 0;
  for (int i = 1; i <= 4; ++i) {
    CHECK(line[i] >= '0' && line[i] <= '9');
    code = code * 10 + (line[i] - '0');
  }
  code -= 6000;
  const std::string context = line.substr(5);
  FailureKind kind;
  if (letter == 'M') {
    CHECK(context == ": MATH");
    // Only an overflow can happen within the tables: no operation of the
    // run can be invalid or divide by zero.
    CHECK(code == treeagree::codes::kMathOverflow);
    kind = FailureKind::kMath;
  } else {
    CHECK(letter == 'F');
    CHECK(context == ": READ(CON)");  // memory writes never fail here
    namespace c = treeagree::codes;
    CHECK(code == c::kEndOfInput || code == c::kLineTooLong || code == c::kIntegerRange ||
          code == c::kIntegerCharacter || code == c::kSecondHash || code == c::kBadRadix ||
          code == c::kRealDoubleRange || code == c::kRealCharacter ||
          code == c::kRealSingleRange || code == c::kTreeTextFull || code == c::kTooManyNodes);
    kind = FailureKind::kRead;
  }
  const std::string message = "- " + std::string(treeagree::failureMessage(kind, code)) + "\r\n";
  CHECK(error.compare(lineEnd + 2, std::string::npos, message) == 0);
  return {letter, code};
}

// The agreement of `pairs` by `compute`; empty when it overflows.
template <typename Compute>
std::optional<AgreementResult> agreementBy(Compute compute, const treeagree::PairSeries& pairs) {
  MemoryPlatform platform("");
  treeagree::installPlatform(&platform);
  std::optional<AgreementResult> result;
  try {
    result = compute(pairs);
  } catch (const ProcessExit& exit) {
    CHECK(exit.status == 1);
    CHECK(parseFailure(platform.error()).letter == 'M');
  }
  treeagree::installPlatform(nullptr);
  CHECK(platform.output().empty());
  return result;
}

bool sameResult(const AgreementResult& a, const AgreementResult& b) {
  return a.NPR == b.NPR && a.NER == b.NER && std::memcmp(&a.GAMMA, &b.GAMMA, 4) == 0 &&
         std::memcmp(&a.TAU, &b.TAU, 4) == 0;
}

// Runs the reference, every kernel and the sorted count on the series the
// run built; `expected` is the run's own result, or empty when the run
// overflowed in the statistics.
void checkKernels(const treeagree::PairSeries& pairs,
                  const std::optional<AgreementResult>& expected) {
  const auto reference = agreementBy(&treeagree::computeAgreementReference, pairs);
  CHECK(reference.has_value() == expected.has_value());
  if (reference) CHECK(sameResult(*reference, *expected));
  auto check = [&](const std::optional<AgreementResult>& result) {
    CHECK(result.has_value() == reference.has_value());
    if (result) CHECK(sameResult(*result, *reference));
  };
  for (AgreementKernel kernel : treeagree::availableKernels()) {
    check(agreementBy(
        [kernel](const treeagree::PairSeries& p) { return treeagree::computeAgreementWith(kernel, p); },
        pairs));
  }
  check(agreementBy(&treeagree::computeAgreementSorted, pairs));
}

void checkResult(const RunState& state) {
  const int32_t NLANG = state.languages.NLANG;
  CHECK(NLANG >= 0 && NLANG <= treeagree::kMaxLanguages);
  const int64_t N = state.pairs.NPAIR;
  CHECK(N == int64_t{NLANG} * (NLANG - 1) / 2);
  const AgreementResult& r = state.result;
  CHECK(r.NER >= 0);
  CHECK(r.NER <= r.NPR);
  CHECK(r.NPR <= N * (N - 1) / 2);
  if (r.NPR == 0) {
    CHECK(r.GAMMA == 0.0f && r.TAU == 0.0f);
  } else {
    const float A = static_cast<float>(r.NPR - 2 * r.NER);
    const auto D = static_cast<float>(N * (N - 1) / 2);
    CHECK(r.GAMMA == A / static_cast<float>(r.NPR));
    CHECK(r.TAU == A / D);
  }
}

// Checks one outcome on its own; returns its failure code (0 for success).
int checkOutcome(const Outcome& o) {
  CHECK(o.status == 0 || o.status == 1);
  if (o.status == 0) {
    CHECK(o.error.empty());
    checkResult(*o.state);
    CHECK(o.output == expectedReport(o.state->result));
    return 0;
  }
  const Failure failure = parseFailure(o.error);
  if (o.output.empty()) return failure.code;
  // Only the statistics fail after the heading went out, and only by an
  // overflow; the late line end follows it.
  CHECK(failure.letter == 'M');
  CHECK(o.output == std::string(kHeader) + "\r\n");
  return -failure.code;  // negative: after the heading
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The first run's state is checked before the next run reuses it.
  const Outcome whole = runPipeline(input, false, 0);
  const int code = checkOutcome(whole);
  if (code == 0) {
    checkKernels(whole.state->pairs, whole.state->result);
  } else if (code < 0) {
    checkKernels(whole.state->pairs, std::nullopt);
  }

  // Small reads: 1 to 8 bytes each, picked by the input so that the corpus
  // covers every size.
  const std::size_t chunk = 1 + (size == 0 ? 0 : data[size / 2] % 8);
  const Outcome pieces = runPipeline(input, false, chunk);
  CHECK(pieces.status == whole.status);
  CHECK(pieces.output == whole.output);
  CHECK(pieces.error == whole.error);

  const Outcome terminal = runPipeline(input, true, 0);
  const int terminalCode = checkOutcome(terminal);
  if (terminalCode != code) {
    CHECK(terminalCode == treeagree::codes::kLineTooLong ||
          terminalCode == treeagree::codes::kEndOfInput);
  } else {
    CHECK(terminal.output == whole.output);
  }

  if (input.find('\r') == std::string_view::npos && input.find('\n') != std::string_view::npos) {
    std::string crlf;
    crlf.reserve(size * 2);
    for (char c : input) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    const Outcome converted = runPipeline(crlf, false, 0);
    CHECK(converted.status == whole.status);
    CHECK(converted.output == whole.output);
    CHECK(converted.error == whole.error);
  }

  if (whole.status == 0 && !input.empty() && input.back() == '\n') {
    const std::string longer = std::string(input) + "(A:1,B:2);\n\x1a\r\n" + std::string(input);
    const Outcome extended = runPipeline(longer, false, 0);
    CHECK(extended.status == 0);
    CHECK(extended.output == whole.output);
    CHECK(extended.error.empty());
  }
  return 0;
}
