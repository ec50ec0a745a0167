// The one failure report of the run: three CR LF lines on standard error,
// then the end of the process with status 1. Nothing ever returns a failure
// to a caller.
#ifndef TREEAGREE_RECORDS_RUN_TIME_ERROR_H_
#define TREEAGREE_RECORDS_RUN_TIME_ERROR_H_

#include <string_view>

namespace treeagree {

enum class FailureKind {
  kRead,   // "F", ": READ(CON)"
  kWrite,  // "F", ": WRITE(CON)"
  kMath,   // "M", ": MATH"
};

// Failure codes; the report shows 6000 plus the code.
namespace codes {
// Reading standard input.
inline constexpr int kEndOfInput = 501;
inline constexpr int kReadFailed = 500;
inline constexpr int kLineTooLong = 407;
inline constexpr int kIntegerRange = 100;
inline constexpr int kIntegerCharacter = 101;
inline constexpr int kSecondHash = 302;
inline constexpr int kBadRadix = 303;
inline constexpr int kRealDoubleRange = 102;
inline constexpr int kRealCharacter = 103;
inline constexpr int kRealSingleRange = 104;
// The input exceeds a fixed table of the tree (reported as read failures).
inline constexpr int kTreeTextFull = 661;
inline constexpr int kTooManyNodes = 662;
// Writing standard output.
inline constexpr int kAccessDenied = 421;
inline constexpr int kDeviceFull = 422;
// Floating-point faults.
inline constexpr int kMathInvalid = 101;
inline constexpr int kMathDivideByZero = 103;
inline constexpr int kMathOverflow = 104;
}  // namespace codes

// Writes the report for `kind` and `code` with `message` as its third line
// and ends the process with status 1.
[[noreturn]] void reportRunTimeError(FailureKind kind, int code, std::string_view message);

// The fixed message of each code.
std::string_view failureMessage(FailureKind kind, int code);

// Shorthands that report with the fixed message of the code.
[[noreturn]] void failRead(int code);
[[noreturn]] void failWrite(int code);
[[noreturn]] void failMath(int code);

}  // namespace treeagree

#endif  // TREEAGREE_RECORDS_RUN_TIME_ERROR_H_
