// Unicode helpers shared by the back end: White_Space trimming of UTF-8 text
// and decoding of bytes that should be UTF-8.
#ifndef QUILLMERE_LIB_BASE_UNICODE_TEXT_H_
#define QUILLMERE_LIB_BASE_UNICODE_TEXT_H_

#include <string>
#include <string_view>

namespace quillmere {

/// Returns `text` without the characters of the Unicode White_Space property
/// at either end (25 characters; U+200B, U+180E and U+FEFF are not among them).
/// The result is a view into `text`. An ill-formed sequence is never white space.
std::string_view TrimWhiteSpace(std::string_view text);

/// True when nothing is left of `text` after TrimWhiteSpace.
inline bool IsBlank(std::string_view text) { return TrimWhiteSpace(text).empty(); }

/// Returns `bytes` as well-formed UTF-8: each ill-formed sequence becomes one
/// U+FFFD per maximal subpart; everything else (CR, NUL, a byte-order mark)
/// passes unchanged. Never fails.
std::string DecodeUtf8(std::string_view bytes);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_BASE_UNICODE_TEXT_H_
