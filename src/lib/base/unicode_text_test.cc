/*
 * A table test of DecodeUtf8, where each case gives input bytes, the expected text and a name
 * printed on failure. It covers well-formed text that passes unchanged and ill-formed sequences
 * that become one U+FFFD per maximal subpart.
 */
#include "lib/base/unicode_text.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

struct DecodeCase {
  const char* name;
  std::string_view bytes;
  std::string_view text;
};

TEST(DecodeUtf8Test, Cases) {
  // Overlong forms, encoded surrogates and values past U+10FFFF give one replacement per byte. A
  // truncated sequence, whether followed by another character or by the end, gives a single
  // replacement.
  const DecodeCase cases[] = {
      {"empty", "", ""},
      {"ASCII with CR and LF", "a\r\nb\n", "a\r\nb\n"},
      {"well-formed Japanese", "日本語", "日本語"},
      {"byte-order mark stays", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
      {"NUL stays", std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
      {"lone continuation byte", "a\x80z", "a\uFFFDz"},
      {"two continuation bytes are two subparts", "\x80\x80", "\uFFFD\uFFFD"},
      {"invalid byte FF", "\xFF", "\uFFFD"},
      {"truncated three-byte sequence is one subpart", "\xE6\x97z", "\uFFFDz"},
      {"truncated at the end", "a\xE6\x97", "a\uFFFD"},
      {"overlong C0 80 is two subparts", "\xC0\x80", "\uFFFD\uFFFD"},
      {"overlong E0 80 80 is three", "\xE0\x80\x80", "\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate is three", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"beyond U+10FFFF is four", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated four-byte then ASCII", "\xF0\x9F\x98x", "\uFFFDx"},
      {"four-byte character passes", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"U+FFFD itself passes", "\uFFFD", "\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeUtf8(c.bytes), c.text) << c.name;
  }
}

}  // namespace
}  // namespace quillmere
