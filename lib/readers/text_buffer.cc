#include "readers/text_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#define TREEAGREE_MAPPED_PIECES 1
#endif

namespace treeagree::readers {
namespace {

// A piece is mapped and unmapped on its own, so that giving it back returns
// its memory to the system at once: freed to the allocator, pieces taken
// one after another sit below later ones and would stay with the process
// until the last of them went.
char* mapPiece() {
#ifdef TREEAGREE_MAPPED_PIECES
  void* p = mmap(nullptr, TextBuffer::kPiece, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                 -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return static_cast<char*>(p);
#else
  return new char[TextBuffer::kPiece];
#endif
}

void unmapPiece(char* piece) {
#ifdef TREEAGREE_MAPPED_PIECES
  munmap(piece, TextBuffer::kPiece);
#else
  delete[] piece;
#endif
}

}  // namespace

TextBuffer::~TextBuffer() { releasePieces(); }

void TextBuffer::releasePieces() {
  for (char* piece : pieces_) unmapPiece(piece);
  pieces_.clear();
  inPieces_ = 0;
  tail_ = end_ = nullptr;
}

void TextBuffer::expect(std::size_t bytes) {
  if (pieces_.empty() && bytes > text_.capacity() - text_.size()) text_.reserve(text_.size() + bytes);
}

void TextBuffer::newPiece() {
  if (!pieces_.empty()) inPieces_ += kPiece;
  pieces_.reserve(pieces_.size() + 1);
  pieces_.push_back(mapPiece());
  tail_ = pieces_.back();
  end_ = tail_ + kPiece;
}

void TextBuffer::grow(char c) {
  if (pieces_.empty() && text_.size() < kPiece) {
    text_.push_back(c);  // small: the string doubles, which costs little
    return;
  }
  newPiece();
  *tail_++ = c;
}

void TextBuffer::append(const char* data, std::size_t size) {
  if (pieces_.empty()) {
    // Within the room set aside, or while small, in the string itself.
    const std::size_t room = std::max(text_.capacity(), kPiece) - text_.size();
    const std::size_t n = std::min(size, room);
    text_.append(data, n);
    data += n;
    size -= n;
  }
  while (size > 0) {
    if (tail_ == end_) newPiece();
    const std::size_t n = std::min(size, static_cast<std::size_t>(end_ - tail_));
    std::memcpy(tail_, data, n);
    tail_ += n;
    data += n;
    size -= n;
  }
}

std::string TextBuffer::take() {
  if (pieces_.empty()) {
    std::string out = std::move(text_);
    text_ = std::string();
    // A small text that doubled its room gives back what it did not fill:
    // a tool may hold many trees at a time.
    if (out.size() <= kPiece && out.capacity() - out.size() > out.size() / 2 &&
        out.capacity() > 4096) {
      out.shrink_to_fit();
    }
    return out;
  }
  std::string out;
  // Room never written costs no memory: the copy takes pages only as each
  // piece comes into it, and each piece goes once it is in.
  out.reserve(size());
  out.append(text_);
  text_ = std::string();
  const std::size_t last = static_cast<std::size_t>(tail_ - pieces_.back());
  for (std::size_t k = 0; k < pieces_.size(); ++k) {
    out.append(pieces_[k], k + 1 == pieces_.size() ? last : kPiece);
    unmapPiece(pieces_[k]);
    pieces_[k] = nullptr;
  }
  pieces_.clear();
  inPieces_ = 0;
  tail_ = end_ = nullptr;
  return out;
}

}  // namespace treeagree::readers
