/*
 * Tests that exactly kMaxJsonDepth levels parse, that anything deeper (even unclosed) gets the
 * depth message, that other bad text gets some message, and that WithinJsonDepth handles a built
 * tree far past the bound.
 */
#include "lib/git/bounded_json.h"

#include <string>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

// Nested(3) gives "[[[]]]": `levels` arrays, each inside the one before.
std::string Nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

TEST(ParseBoundedJsonTest, AcceptsUpToTheBound) {
  auto value = ParseBoundedJson(Nested(kMaxJsonDepth));
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_TRUE(WithinJsonDepth(*value));
  auto object = ParseBoundedJson(R"({"gitPath":"git","n":[1,2.5,"x",null,true]})");
  ASSERT_TRUE(object.has_value()) << object.error();
  EXPECT_EQ((*object)["n"][1], 2.5);
}

TEST(ParseBoundedJsonTest, RefusesDeeperValuesQuickly) {
  // Deep enough to overflow any recursive step; refused without building it.
  for (const std::string& text :
       {Nested(kMaxJsonDepth + 1), "{\"a\":" + Nested(300000) + "}", std::string(300000, '[')}) {
    // The last text never closes its arrays, yet it fails with the depth message and not the
    // malformed one, because the bound is reached first.
    auto value = ParseBoundedJson(text);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error(), "nested deeper than 512 levels");
  }
}

TEST(ParseBoundedJsonTest, ReportsMalformedText) {
  // The last text fails because comments are refused.
  for (const char* text : {"", "{", "[1,]", "{\"a\":1} x", "// c\n1"}) {
    auto value = ParseBoundedJson(text);
    ASSERT_FALSE(value.has_value()) << text;
    EXPECT_FALSE(value.error().empty()) << text;
  }
}

TEST(WithinJsonDepthTest, WalksAnyDepthWithoutRecursion) {
  nlohmann::json deep = nlohmann::json::array();
  nlohmann::json* inner = &deep;
  // Built by hand rather than parsed, to get 100001 levels, which the parser would refuse.
  for (int level = 0; level < 100000; ++level) {
    inner->push_back(nlohmann::json::array());
    inner = &inner->back();
  }
  EXPECT_FALSE(WithinJsonDepth(deep));
  EXPECT_TRUE(WithinJsonDepth(nlohmann::json{{"a", {1, 2}}, {"b", nullptr}}));
}

}  // namespace
}  // namespace quillmere
