// The text encodings of the files users bring. The readers read UTF-8 (and
// so ASCII). A file in UTF-16 with its byte-order mark (what Excel saves as
// "Unicode Text", Windows tools as "Unicode") is re-encoded as UTF-8 before
// it is read, so its names reach the tools as UTF-8. Any other bytes that
// are not UTF-8 (a Windows-1252 or Latin-1 file) are read as they are, names
// compared byte for byte; notUtf8Note() names the encoding and the fix for
// the messages that show such names.
#ifndef TREEAGREE_LIB_READERS_ENCODING_H_
#define TREEAGREE_LIB_READERS_ENCODING_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "readers/byte_source.h"

namespace treeagree::readers {

enum class TextEncoding { kUtf8, kUtf16Le, kUtf16Be };

// UTF-16 when the bytes begin with its byte-order mark (FF FE little end
// first, FE FF big end first); UTF-8 otherwise.
TextEncoding detectEncoding(std::string_view bytes);

// The bytes as UTF-8: UTF-16 with its byte-order mark re-encoded (the mark
// dropped; an unpaired surrogate or a last odd byte becomes U+FFFD), any
// other bytes unchanged.
std::string asUtf8(std::string bytes);

// The same for bytes read piece by piece (a tree file): the source's bytes
// re-encoded as they are read when they begin with a UTF-16 byte-order mark.
std::unique_ptr<ByteSource> utf8ByteSource(std::unique_ptr<ByteSource> source);

// The length of the well-formed UTF-8 sequence at `p` (of the `left`
// bytes there): no overlong form, no surrogate, nothing past U+10FFFF; 0
// when the bytes there are no such sequence.
std::size_t utf8Length(const unsigned char* p, std::size_t left);

// The offset of the first byte that is not part of well-formed UTF-8, or
// std::string_view::npos when the text is UTF-8 throughout.
std::size_t firstNonUtf8(std::string_view text);

// For a message that shows a name from a file that is not UTF-8: what the
// bytes are likely to be and how to convert the file; "" for UTF-8 text.
// `where` places the first such byte ("line 3, column 14").
std::string notUtf8Note(std::string_view text, const std::string& where);

}  // namespace treeagree::readers

#endif  // TREEAGREE_LIB_READERS_ENCODING_H_
