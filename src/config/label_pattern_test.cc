/*
 * Checks matching of literals, "?", classes, escapes and "*", how a separator limits wildcards and
 * classes, and the exact error text Parse gives for each malformed shape.
 */
#include "config/label_pattern.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(LabelPatternTest, Matches) {
  // Matching is case-sensitive and covers the whole label, so "main" fails on "Main", "main2" and
  // "mai". "*a*b" on "xaxxb" needs the first "*" to take "x" and the second to take "xx".
  const struct {
    std::string_view pattern, label;
    bool matches;
  } cases[] = {
      {"main", "main", true},       {"main", "Main", false},     {"main", "main2", false},
      {"main", "mai", false},       {"m*", "main", true},        {"*", "", true},
      {"m?in", "main", true},       {"m?in", "min", false},      {"*-view", "side-view", true},
      {"[ab]x", "bx", true},        {"[!ab]x", "bx", false},     {"[a-c]x", "cx", true},
      {"a\\*", "a*", true},         {"a\\*", "ab", false},       {"*a*b", "xaxxb", true},
  };
  for (const auto& c : cases) {
    const auto pattern = LabelPattern::Parse(c.pattern);
    ASSERT_TRUE(pattern.has_value()) << c.pattern;
    EXPECT_EQ(pattern->Matches(c.label), c.matches) << c.pattern << " ~ " << c.label;
  }
}

TEST(LabelPatternTest, WildcardsNeverMatchTheSeparator) {
  // With '/' as separator, "*" stops at the first "/", so "sub/a.txt" fails, and neither "?" nor a
  // negated class matches a "/".
  const struct {
    std::string_view pattern, path;
    bool matches;
  } cases[] = {
      {"/home/u/*", "/home/u/a.txt", true},
      {"/home/u/*", "/home/u/sub/a.txt", false},
      {"/home/u/?", "/home/u//", false},
      {"/home/u/[!x]", "/home/u//", false},
      {"/home/*/a", "/home/u/a", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LabelPattern::Parse(c.pattern)->Matches(c.path, '/'), c.matches) << c.pattern << " ~ " << c.path;
  }
  // Without a separator, the same pattern crosses "/".
  EXPECT_TRUE(LabelPattern::Parse("/home/u/*")->Matches("/home/u/sub/a.txt"));
}

TEST(LabelPatternTest, RejectsMalformed) {
  EXPECT_EQ(LabelPattern::Parse("").error(), "invalid pattern ``: empty");
  EXPECT_EQ(LabelPattern::Parse("a[bc").error(), "invalid pattern `a[bc`: unclosed [");
  EXPECT_EQ(LabelPattern::Parse("ab\\").error(), "invalid pattern `ab\\`: trailing escape");
}

}  // namespace
}  // namespace quillmere
