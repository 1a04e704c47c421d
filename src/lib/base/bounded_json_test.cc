/*
 * Tests ParseBoundedJson against its depth bound, against the library's own parser and on
 * malformed text, and tests the two WideIntegers modes against each other. Nested builds the deep
 * arrays that the depth cases need. The wide-integer case parses one text twice and compares the
 * two trees element by element.
 */
#include "lib/base/bounded_json.h"

#include <string>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

// An array nested exactly `levels` deep, so Nested(2) is "[[]]".
std::string Nested(std::size_t levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}

// kMaxJsonDepth itself is the deepest depth accepted, and the dump must give back the input text
// unchanged.
TEST(ParseBoundedJsonTest, AcceptsUpToTheBound) {
  auto value = ParseBoundedJson(Nested(kMaxJsonDepth));
  ASSERT_TRUE(value.has_value()) << value.error();
  EXPECT_EQ(value->dump(), Nested(kMaxJsonDepth));
  auto object = ParseBoundedJson(R"({"gitPath":"git","n":[1,2.5,"x",null,true]})");
  ASSERT_TRUE(object.has_value()) << object.error();
  EXPECT_EQ((*object)["n"][1], 2.5);
}

// The tree is built from the parser's events by this reader itself; it must
// be the tree the library's own parser builds.
TEST(ParseBoundedJsonTest, BuildsTheLibrarysTree) {
  for (const char* text :
       {"null", "true", "-0", "1.5e3", "\"\\u00e9\\ud83d\\ude00\"", "[]", "{}", "[[],{},[[]]]",
        R"({"a":{"b":[1,{"c":null}],"d":"x"},"e":[true,false]})", R"({"k":1,"k":2,"j":[3]})",
        R"([{"x":[[1],[2,[3]]]},{"x":{}},18446744073709551615,-9223372036854775808])"}) {
    auto value = ParseBoundedJson(text);
    ASSERT_TRUE(value.has_value()) << text << ": " << value.error();
    // The trees are compared as dumps, so any difference in type, order or duplicate-key handling
    // shows up.
    EXPECT_EQ(value->dump(), nlohmann::json::parse(text).dump()) << text;
  }
}

TEST(ParseBoundedJsonTest, RefusesDeeperValuesQuickly) {
  // Deep enough to overflow any recursive step; refused without building it.
  for (const std::string& text :
       {Nested(kMaxJsonDepth + 1), "{\"a\":" + Nested(300000) + "}", std::string(300000, '[')}) {
    // The last input never closes a bracket, so the depth refusal must come before any
    // malformed-text reason.
    auto value = ParseBoundedJson(text);
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error(), "nested deeper than 512 levels");
  }
}

TEST(ParseBoundedJsonTest, ReportsMalformedText) {
  for (const char* text : {"", "{", "[1,]", "{\"a\":1} x", "// c\n1"}) {
    auto value = ParseBoundedJson(text);
    ASSERT_FALSE(value.has_value()) << text;
    EXPECT_FALSE(value.error().empty()) << text;
  }
}

// Elements 0 to 2 lie past 64 bits, and one of them sits inside an object and an array. The rest
// are within 64 bits or carry a fraction or an exponent, and they must match the kAsFloat parse in
// both value and type.
TEST(ParseBoundedJsonTest, WideIntegersKeepTheirTextOnlyWhenAsked) {
  const char* text = R"([18446744073709551616,-9223372036854775809,{"n":[99999999999999999999]},)"
                     R"(18446744073709551615,-9223372036854775808,1.8446744073709552e19,1e23,2.0])";
  auto as_text = ParseBoundedJson(text, WideIntegers::kAsText);
  auto as_float = ParseBoundedJson(text);
  ASSERT_TRUE(as_text.has_value()) << as_text.error();
  ASSERT_TRUE(as_float.has_value()) << as_float.error();
  const nlohmann::json& kept = *as_text;
  EXPECT_EQ(WideIntegerText(kept[0]), "18446744073709551616");
  EXPECT_EQ(WideIntegerText(kept[1]), "-9223372036854775809");
  EXPECT_EQ(WideIntegerText(kept[2]["n"][0]), "99999999999999999999");
  // Within 64 bits, or written with a fraction or an exponent: as ever.
  for (size_t i = 3; i < kept.size(); ++i) {
    EXPECT_EQ(WideIntegerText(kept[i]), std::nullopt) << i;
    EXPECT_EQ(kept[i], (*as_float)[i]) << i;
    // The type is checked separately because a number comparison alone can treat an integer and an
    // equal double as equal.
    EXPECT_EQ(kept[i].type(), (*as_float)[i].type()) << i;
  }
  EXPECT_TRUE((*as_float)[0].is_number_float());
  EXPECT_EQ(WideIntegerText((*as_float)[0]), std::nullopt);

  nlohmann::json converted = kept;
  WideIntegersToFloats(converted);
  EXPECT_EQ(converted.dump(), as_float->dump());
}

}  // namespace
}  // namespace quillmere
