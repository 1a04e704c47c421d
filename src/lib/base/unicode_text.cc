#include "lib/base/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace quillmere {

std::string_view TrimWhiteSpace(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(bytes, begin, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::string DecodeUtf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  // size_t offsets (the macro accepts any integer type): output has no size limit.
  const size_t length = bytes.size();
  std::string text;
  text.reserve(length);
  size_t index = 0;
  while (index < length) {
    const size_t start = index;
    UChar32 c;
    // U8_NEXT steps over exactly one maximal subpart when the sequence is ill-formed.
    U8_NEXT(data, index, length, c);
    if (c < 0) {
      text += kReplacement;
    } else {
      text.append(bytes.substr(start, index - start));
    }
  }
  return text;
}

}  // namespace quillmere
