/*
 * Pins CompactJson's exact output. It checks which string characters are escaped and which stay
 * raw UTF-8, that an ordered object keeps insertion order with no white space, and the three
 * scalar literals.
 */
#include "lib/commands/compact_json.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmere {
namespace {

struct StringCase {
  const char* name;
  std::string text;
  std::string json;
};

TEST(CompactJsonTest, EscapesOnlyQuoteBackslashAndControlCharacters) {
  // The control-character text is built with an explicit length of 4 because it starts with a NUL,
  // which would end a C string. DEL and the solidus lie outside the escaped set, so they stay raw.
  const StringCase cases[] = {
      {"quote", "say \"hi\"", R"("say \"hi\"")"},
      {"backslash", "a\\b", R"("a\\b")"},
      {"named controls", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"other controls lower-case hex", std::string("\x00\x01\x1b\x1f", 4), R"("\u0000\u0001\u001b\u001f")"},
      {"delete stays raw", "\x7f", "\"\x7f\""},
      {"solidus stays raw", "a/b", R"("a/b")"},
      {"japanese stays raw", "日本語のコミット", "\"日本語のコミット\""},
      {"accents stay raw", "café.txt", "\"café.txt\""},
      {"line break at the end kept", "Gitエラー: fatal: bad\n", R"("Gitエラー: fatal: bad\n")"},
      {"invalid byte becomes U+FFFD", "a\xff" "b", "\"a\xef\xbf\xbd" "b\""},
  };
  for (const StringCase& c : cases) {
    EXPECT_EQ(CompactJson(nlohmann::json(c.text)), c.json) << c.name;
  }
}

TEST(CompactJsonTest, OrderedObjectKeepsMemberOrderWithoutWhiteSpace) {
  // ordered_json keeps insertion order. A plain json object would sort its keys and put "empty"
  // first.
  nlohmann::ordered_json value;
  value["version"] = "git version 2.39.5";
  value["valid"] = true;
  value["files"] = nlohmann::ordered_json::array({"a b.txt", "dir/c.txt"});
  value["none"] = nullptr;
  value["empty"] = nlohmann::ordered_json::array();
  EXPECT_EQ(CompactJson(value),
            R"({"version":"git version 2.39.5","valid":true,"files":["a b.txt","dir/c.txt"],)"
            R"("none":null,"empty":[]})");
}

TEST(CompactJsonTest, Scalars) {
  EXPECT_EQ(CompactJson(nlohmann::json(nullptr)), "null");
  EXPECT_EQ(CompactJson(nlohmann::json(false)), "false");
  EXPECT_EQ(CompactJson(nlohmann::json(true)), "true");
}

}  // namespace
}  // namespace quillmere
