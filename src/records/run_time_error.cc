/*
 * Turns a failure kind and code into a report on standard error and ends the process with status
 * 1. The three fail functions fetch the fixed text from failureMessage and pass it to
 * reportRunTimeError, which builds the whole report in memory, writes it with one call and then
 * stops the run. Messages travel as string views, so their text must live in literals or static
 * strings.
 */
#include "records/run_time_error.h"

#include <charconv>
#include <string>

#include "platform/platform.h"
#include "records/table_limits.h"

namespace treeagree {
namespace {

// The messages that state a table limit, built once from the limit itself.
const std::string& lineTooLongMessage() {
  // Static because failureMessage returns a view into this string; a local one would be gone
  // before the report is built.
  static const std::string message = "input line longer than " +
                                     std::to_string(kTerminalLineLimit) +
                                     " bytes (terminal input)";
  return message;
}

const std::string& treeTextFullMessage() {
  // The integer division drops the partial record: 200000 / 1024 gives 195, the number of whole
  // records that fit.
  static const std::string message =
      "tree text longer than " + std::to_string(kTreeTextLength) + " characters (" +
      std::to_string(kTreeTextLength / kTreeRecordLength) + " records of " +
      std::to_string(kTreeRecordLength) + ") without ';'";
  return message;
}

const std::string& tooManyNodesMessage() {
  static const std::string message =
      "tree has more than " + std::to_string(kMaxNodes) + " internal nodes";
  return message;
}

}  // namespace

// The kind has to be tested before the code, since codes repeat between kinds: 101 is a bad
// integer character for kRead and an invalid operation for kMath.
std::string_view failureMessage(FailureKind kind, int code) {
  switch (kind) {
    case FailureKind::kRead:
      switch (code) {
        case codes::kEndOfInput:
          return "end of input: the input ended before the tool had read everything it needs";
        case codes::kReadFailed:
          return "standard input could not be read (closed or not readable)";
        case codes::kLineTooLong:
          return lineTooLongMessage();
        case codes::kIntegerRange:
          return "integer field out of range (-2147483648 to 2147483647)";
        case codes::kIntegerCharacter:
          return "integer field holds a character that is not allowed";
        case codes::kSecondHash:
          return "integer field holds a second '#'";
        case codes::kBadRadix:
          return "integer field has a radix outside 2 to 36";
        case codes::kRealDoubleRange:
          return "real field out of the double-precision range";
        case codes::kRealCharacter:
          return "real field is not a number";
        case codes::kRealSingleRange:
          return "real field out of the single-precision range";
        case codes::kTreeTextFull:
          return treeTextFullMessage();
        case codes::kTooManyNodes:
          return tooManyNodesMessage();
      }
      break;
    case FailureKind::kWrite:
      switch (code) {
        case codes::kAccessDenied:
          return "access to standard output denied";
        case codes::kDeviceFull:
          return "no space left on the output device";
      }
      break;
    case FailureKind::kMath:
      switch (code) {
        case codes::kMathInvalid:
          return "floating-point error: invalid";
        case codes::kMathDivideByZero:
          return "floating-point error: divide by zero";
        case codes::kMathOverflow:
          return "floating-point error: overflow";
      }
      break;
  }
  // A code not listed under its kind ends up here, so the report still appears with its number.
  return "unknown failure";
}

void reportRunTimeError(FailureKind kind, int code, std::string_view message) {
  std::string_view context = kind == FailureKind::kRead    ? ": READ(CON)"
                             : kind == FailureKind::kWrite ? ": WRITE(CON)"
                                                           : ": MATH";
  char number[16];
  // to_chars writes no terminating null, so the digits are appended as a pointer range. An int
  // needs at most 11 characters, so 16 are enough.
  char* numberEnd = std::to_chars(number, number + sizeof number, 6000 + code).ptr;
  std::string report;
  // 64 covers everything but the message: the fixed text, letter, number and context come to at
  // most 47 characters.
  report.reserve(64 + message.size());
  report.append("\r\nrun-time error ");
  // The letter separates equal numbers: code 104 is F6104 for a real field out of single range and
  // M6104 for an overflow.
  report.push_back(kind == FailureKind::kMath ? 'M' : 'F');
  report.append(number, numberEnd);
  report.append(context);
  report.append("\r\n- ");
  report.append(message);
  report.append("\r\n");
  Platform& platform = currentPlatform();
  // Must come before endProcess, as nothing after that call runs.
  platform.writeError(report.data(), report.size());
  platform.endProcess(1);
  __builtin_unreachable();  // endProcess never returns
}

void failRead(int code) {
  reportRunTimeError(FailureKind::kRead, code, failureMessage(FailureKind::kRead, code));
}

// Expects a write code; failWrite(422) reports F6422: WRITE(CON) and the text about no space left.
void failWrite(int code) {
  reportRunTimeError(FailureKind::kWrite, code, failureMessage(FailureKind::kWrite, code));
}

void failMath(int code) {
  reportRunTimeError(FailureKind::kMath, code, failureMessage(FailureKind::kMath, code));
}

}  // namespace treeagree
