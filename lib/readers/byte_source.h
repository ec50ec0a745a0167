// Where the readers take their bytes from: a file, standard input or memory,
// piece by piece, and a whole file read into memory up to a limit.
#ifndef TREEAGREE_LIB_READERS_BYTE_SOURCE_H_
#define TREEAGREE_LIB_READERS_BYTE_SOURCE_H_

#include <cstddef>
#include <memory>
#include <string>

namespace treeagree::readers {

// Where a reader takes its bytes from, piece by piece.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` bytes into `buffer`; 0 at the end. Throws FileError (line
  // 0) when the system read fails.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
  // How many bytes are still to come, where that is known (a regular file,
  // bytes in memory), else 0: only a guide for the room a reader sets
  // aside, never a limit or a count to trust.
  virtual std::size_t remainingHint() const { return 0; }
};

// The file at `path`, "-" for standard input; nothing (and `error` set to
// the system's reason) when it cannot be opened.
std::unique_ptr<ByteSource> openByteSource(const std::string& path, std::string& error);

// Bytes already in memory.
std::unique_ptr<ByteSource> memoryByteSource(std::string bytes);

// The whole of `source` into `bytes`; false, with `error` saying why, when it
// holds more than `maxBytes` (it then stops reading there, so a huge file
// costs no more memory than the limit), when it is larger than 1 MiB and its
// first MiB holds a NUL byte (it is then no text; it stops there), or the
// read fails.
bool readAllBytes(ByteSource& source, std::size_t maxBytes, std::string& bytes, std::string& error);

// The file at `path` ("-": standard input) read whole by readAllBytes: the
// one way the tools read a file whole, each with its own limit per input.
bool readWholeFile(const std::string& path, std::size_t maxBytes, std::string& bytes,
                   std::string& error);

// "64 MiB": a limit in bytes as messages give it.
std::string mebibytes(std::size_t bytes);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_BYTE_SOURCE_H_
