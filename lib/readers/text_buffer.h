// Text gathered as it is read, whose size is not known beforehand (a pipe,
// a tree whose ';' is still to come), held at about its own size.
//
// A string grown as bytes come doubles its room: while it moves it holds
// its old copy and its new one, up to three times the text for a moment,
// and its spare room stays. Here the text fills one string while it is
// small (up to kPiece) or while it fits the room a caller set aside for
// what it knows is to come; beyond that it goes into pieces of kPiece
// bytes mapped from the system of their own, and take() makes the string
// once, at its exact size, giving each piece back as soon as it is copied.
// The most held at any moment is the text and a piece or two.
#ifndef TREEAGREE_LIB_READERS_TEXT_BUFFER_H_
#define TREEAGREE_LIB_READERS_TEXT_BUFFER_H_

#include <cstddef>
#include <string>
#include <vector>

namespace treeagree::readers {

class TextBuffer {
 public:
  static constexpr std::size_t kPiece = std::size_t{1} << 20;

  TextBuffer() = default;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer();

  // Room for `bytes` more, made at once, where the source knows how many
  // are to come (a regular file): the text then grows in place and take()
  // moves it out without a copy. Ignored once pieces are in use.
  void expect(std::size_t bytes);
  void append(const char* data, std::size_t size);
  void push(char c) {
    if (tail_ != end_) {
      *tail_++ = c;
    } else if (pieces_.empty() && text_.size() < text_.capacity()) {
      text_.push_back(c);
    } else {
      grow(c);
    }
  }
  std::size_t size() const { return text_.size() + inPieces_ + (tail_ - pieceStart()); }
  // The text, at its size; the buffer is empty after.
  std::string take();

 private:
  void grow(char c);
  void newPiece();
  void releasePieces();
  const char* pieceStart() const { return pieces_.empty() ? tail_ : pieces_.back(); }

  std::string text_;
  std::vector<char*> pieces_;  // each kPiece bytes; the last one being filled
  std::size_t inPieces_ = 0;   // bytes in the pieces before the last
  char* tail_ = nullptr;       // the next byte of the last piece
  char* end_ = nullptr;
};

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_TEXT_BUFFER_H_
