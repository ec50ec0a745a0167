#include "records/record_writer.h"

#include <charconv>
#include <cmath>

#include "platform/platform.h"
#include "records/run_time_error.h"

namespace treeagree {
namespace {

constexpr std::string_view kLineEnd = "\r\n";

// Writes whose failure the record rules ignore: line-control bytes, line
// ends and raw text.
void writeIgnoringFailure(std::string_view bytes) {
  if (!bytes.empty()) currentPlatform().writeOutput(bytes.data(), bytes.size());
}

std::string fitted(std::string text, int width) {
  if (width < 0) width = 0;
  if (text.size() > static_cast<std::size_t>(width)) return std::string(width, '*');
  return std::string(width - text.size(), ' ') + text;
}

// Adds one unit in the last place of a string of decimal digits; returns
// whether the carry ran out of the front.
bool incrementDigits(std::string& digits) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return false;
    }
    digits[i] = '0';
  }
  return true;
}

}  // namespace

std::string formatInteger(int32_t value, int width) {
  // The digits of the magnitude in 64 bits: -2147483648 has no 32-bit
  // magnitude.
  return fitted(std::to_string(static_cast<int64_t>(value)), width);
}

std::string formatFixed(float value, int width, int decimals) {
  if (!std::isfinite(value)) return std::string(width < 0 ? 0 : width, '*');
  if (decimals < 0) decimals = 0;

  // The exact decimal expansion of the magnitude: a float has at most 39
  // integer digits and 149 fraction digits.
  char buffer[256];
  float magnitude = std::fabs(value);
  auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude,
                              std::chars_format::fixed, 149);
  std::string_view exact(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::size_t point = exact.find('.');
  std::string integerDigits(exact.substr(0, point));
  std::string fractionDigits(exact.substr(point + 1));
  if (integerDigits == "0") integerDigits.clear();

  // At most 7 significant digits: past 7 - decimals integer digits the
  // value is rounded to 7 significant digits and the rest written as zeros.
  const int integerCount = static_cast<int>(integerDigits.size());
  int keptFraction = decimals;
  if (integerCount > 0 && integerCount > 7 - decimals) keptFraction = 7 - integerCount;

  // Round the exact digits at the kept position, halfway cases up (away
  // from zero): the first dropped digit alone decides, since the expansion
  // is exact.
  std::string all = integerDigits + fractionDigits;
  std::size_t keep = static_cast<std::size_t>(integerCount + keptFraction);
  bool roundUp = all[keep] >= '5';
  std::string kept = all.substr(0, keep);
  int integerLength = integerCount;
  if (roundUp && incrementDigits(kept)) {
    kept.insert(kept.begin(), '1');
    ++integerLength;
  }
  // Back to an integer part and exactly `decimals` fraction digits; the
  // positions beyond the kept digits are zeros.
  kept.resize(static_cast<std::size_t>(integerLength + decimals), '0');
  std::string roundedInteger = kept.substr(0, integerLength);
  std::string roundedFraction = kept.substr(integerLength);

  bool zero = roundedInteger.find_first_not_of('0') == std::string::npos &&
              roundedFraction.find_first_not_of('0') == std::string::npos;
  std::string text;
  if (std::signbit(value) && !zero) text += '-';
  if (roundedInteger.empty() && decimals == 0) roundedInteger.push_back('0');
  text += roundedInteger;
  text += '.';
  text += roundedFraction;
  return fitted(std::move(text), width);
}

void RecordWriter::putText(std::string_view text) { record_ += text; }

void RecordWriter::putInteger(int32_t value, int width) { record_ += formatInteger(value, width); }

void RecordWriter::putFixed(float value, int width, int decimals) {
  record_ += formatFixed(value, width, decimals);
}

void RecordWriter::endRecord() {
  if (record_.empty()) record_.push_back(' ');
  switch (record_[0]) {
    case '0':
      writeIgnoringFailure(lineOpen_ ? "\r\n\r\n" : "\r\n");
      break;
    case '1':
      writeIgnoringFailure("\r\n\f\r \r");
      break;
    case '+':
      writeIgnoringFailure("\r");
      break;
    default:
      if (lineOpen_) writeIgnoringFailure(kLineEnd);
      break;
  }
  if (record_.size() > 1) {
    switch (currentPlatform().writeOutput(record_.data() + 1, record_.size() - 1)) {
      case WriteStatus::kDeviceFull:
        failWrite(codes::kDeviceFull);
      case WriteStatus::kAccessDenied:
        failWrite(codes::kAccessDenied);
      case WriteStatus::kOk:
      case WriteStatus::kOtherError:  // a closed pipe, say: the run goes on
        break;
    }
  }
  lineOpen_ = true;
  record_.clear();
}

void RecordWriter::endLine() {
  if (lineOpen_) writeIgnoringFailure(kLineEnd);
}

void RecordWriter::writeRaw(std::string_view text) { writeIgnoringFailure(text); }

void RecordWriter::finishAtExit() {
  if (lineOpen_) writeIgnoringFailure(kLineEnd);
}

}  // namespace treeagree
