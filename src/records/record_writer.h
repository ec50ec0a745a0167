// Writes records to standard output: the first character of a record is a
// line-control character that is not printed, and each line's CR LF goes out
// late, when the next record begins or the run ends.
#ifndef TREEAGREE_RECORDS_RECORD_WRITER_H_
#define TREEAGREE_RECORDS_RECORD_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace treeagree {

class RecordWriter {
 public:
  // Appends text to the record under construction.
  void putText(std::string_view text);
  // Appends an integer right-justified in exactly `width` characters.
  void putInteger(int32_t value, int width);
  // Appends a fixed-point field of exactly `width` characters with
  // `decimals` digits after the point.
  void putFixed(float value, int width, int decimals);
  // Writes the record: line-control bytes, then its text from the second
  // character on; leaves the line open.
  void endRecord();
  // Writes CR LF when a line is open; the line stays marked open.
  void endLine();
  // Writes bytes outside any record.
  void writeRaw(std::string_view text);
  // Writes CR LF when a line is open; runs once at the end of the process.
  void finishAtExit();

  bool lineOpen() const { return lineOpen_; }

 private:
  std::string record_;
  bool lineOpen_ = false;
};

// The text of the fields, exposed for direct tests.
std::string formatInteger(int32_t value, int width);
std::string formatFixed(float value, int width, int decimals);

}  // namespace treeagree

#endif  // TREEAGREE_RECORDS_RECORD_WRITER_H_
