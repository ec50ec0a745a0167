#include "readers/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <sys/stat.h>

#include "readers/encoding.h"
#include "readers/source.h"
#include "readers/text_buffer.h"

namespace treeagree::readers {
namespace {

class FileByteSource final : public ByteSource {
 public:
  FileByteSource(std::FILE* file, bool owned, std::string name)
      : file_(file), owned_(owned), name_(std::move(name)) {}
  ~FileByteSource() override {
    if (owned_) std::fclose(file_);
  }
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = std::fread(buffer, 1, size, file_);
    if (n == 0 && std::ferror(file_)) {
      throw FileError{name_, 0, 0, std::strerror(errno)};
    }
    return n;
  }
  std::size_t remainingHint() const override {
    struct stat st;
    if (fstat(fileno(file_), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    const long at = std::ftell(file_);
    return at >= 0 && st.st_size > at ? static_cast<std::size_t>(st.st_size - at) : 0;
  }

 private:
  std::FILE* file_;
  bool owned_;
  std::string name_;
};

class MemoryByteSource final : public ByteSource {
 public:
  explicit MemoryByteSource(std::string bytes) : bytes_(std::move(bytes)) {}
  std::size_t read(char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  std::size_t remainingHint() const override { return bytes_.size() - pos_; }

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

// How much of a file is looked at for bytes no text holds.
constexpr std::size_t kTextSniffBytes = std::size_t{1} << 20;

std::string tooLarge(std::size_t maxBytes) {
  return "the file is larger than " + mebibytes(maxBytes) + ", the most this input may hold";
}

}  // namespace

bool readWholeFile(const std::string& path, std::size_t maxBytes, std::string& bytes,
                   std::string& error) {
  std::unique_ptr<ByteSource> source = openByteSource(path, error);
  return source && readAllBytes(*source, maxBytes, bytes, error);
}

std::string mebibytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::unique_ptr<ByteSource> openByteSource(const std::string& path, std::string& error) {
  // Text in UTF-16 (with its byte-order mark) is read as its UTF-8.
  if (path == "-") return utf8ByteSource(std::make_unique<FileByteSource>(stdin, false, "<stdin>"));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = std::strerror(errno);
    return nullptr;
  }
  return utf8ByteSource(std::make_unique<FileByteSource>(file, true, path));
}

std::unique_ptr<ByteSource> memoryByteSource(std::string bytes) {
  return std::make_unique<MemoryByteSource>(std::move(bytes));
}

bool readAllBytes(ByteSource& source, std::size_t maxBytes, std::string& bytes,
                  std::string& error) {
  std::string chunk(std::size_t{1} << 16, '\0');
  // The text held at about its size, read from a file or a pipe alike.
  TextBuffer text;
  try {
    bool nul = false;  // in the first kTextSniffBytes
    for (bool first = true;; first = false) {
      const std::size_t n = source.read(chunk.data(), chunk.size());
      if (n == 0) {
        bytes = text.take();
        return true;
      }
      const std::size_t held = text.size();
      if (held + n > maxBytes) {
        error = tooLarge(maxBytes);
        return false;
      }
      if (held < kTextSniffBytes) {
        const std::size_t sniffed = std::min(n, kTextSniffBytes - held);
        nul = nul || std::memchr(chunk.data(), '\0', sniffed) != nullptr;
      }
      text.append(chunk.data(), n);
      // No text holds a NUL byte: a file that is none (binary data, UTF-16
      // without its byte-order mark, /dev/zero) is refused once its first
      // mebibyte is read, not at the limit. A smaller one is left to the
      // reader, whose message points into it and names the encoding.
      if (nul && text.size() > kTextSniffBytes) {
        error = "the file holds NUL bytes in its first MiB, as no text does: binary data, or "
                "UTF-16 text without its byte-order mark (save it as UTF-8, or convert it: "
                "iconv -f UTF-16LE -t UTF-8)";
        return false;
      }
      // What is left, where the source knows it (after its first piece,
      // once a text's encoding is known), is room made at once, which the
      // text fills in place.
      if (first) text.expect(std::min(source.remainingHint(), maxBytes - text.size()));
    }
  } catch (const FileError& e) {
    error = e.message;
    return false;
  }
}

}  // namespace treeagree::readers
