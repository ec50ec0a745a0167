// Cuts standard input into records (lines) and decodes fixed-column fields.
//
// The reader never stores a record: the cursor walks the input stream itself,
// so a line of any length costs only the read buffer. Every failure ends the
// run through reportRunTimeError.
#ifndef TREEAGREE_RECORDS_RECORD_READER_H_
#define TREEAGREE_RECORDS_RECORD_READER_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace treeagree {

class RecordReader {
 public:
  // Reads through currentPlatform(); tests whether standard input is a
  // terminal once, here.
  RecordReader();

  // Passes over the rest of the current record and makes the next record
  // current, cursor at column 1. Fails with end of input (501) when no byte
  // is left.
  void nextRecord();

  // Moves the cursor right by `count` columns, not past the end of the data.
  void skipColumns(int count);

  // An integer field of width `width` at the cursor.
  int32_t readInteger(int width);

  // A real field of width `width` with `decimals` implied decimals.
  float readReal(int width, int decimals);

  // One byte at the cursor; a blank at the end of the data.
  char readChar();

 private:
  // The byte at the cursor, or -1 at the end of the data.
  int peek();
  // Collects the text of a numeric field of width `width` (at most
  // kMaxFieldWidth) into `text`; returns its length.
  std::size_t fieldText(int width, char* text);
  bool fill();
  void loadTerminalLine();

 public:
  // Numeric fields are at most this wide; the layouts use 4 and 7.
  static constexpr int kMaxFieldWidth = 128;

 private:

  // 8 KB: a full run's 39 KB of input in five reads. Every 4 KB page of the
  // buffer that the input fills costs a page fault, which costs more than a
  // read, so the buffer is kept to a few pages; its size changes the number
  // of reads, never what a field decodes to.
  static constexpr std::size_t kBufferSize = 1 << 13;
  char buffer_[kBufferSize];
  std::size_t begin_ = 0;  // next unread byte of buffer_
  std::size_t end_ = 0;    // one past the last valid byte of buffer_
  bool eof_ = false;
  bool terminal_;
  bool current_ = false;    // a record is current
  bool dataEnded_ = false;  // the cursor reached the end of the data
};

// The decoders of the field text, exposed for direct tests. Both end the run
// through reportRunTimeError on text that does not decode.
int32_t decodeInteger(std::string_view text);
float decodeReal(std::string_view text, int decimals);

}  // namespace treeagree

#endif  // TREEAGREE_RECORDS_RECORD_READER_H_
