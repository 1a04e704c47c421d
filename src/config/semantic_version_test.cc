/*
 * Checks that valid versions split into their five parts, and that malformed ones, from an empty
 * string to a 20-digit patch number, fail with a message naming the input.
 */
#include "config/semantic_version.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(SemanticVersionTest, Parses) {
  EXPECT_EQ(ParseSemanticVersion("1.1.0"), (SemanticVersion{1, 1, 0, "", ""}));
  EXPECT_EQ(ParseSemanticVersion("10.20.30-rc.1+build.5"), (SemanticVersion{10, 20, 30, "rc.1", "build.5"}));
  // The pre-release "0a" mixes letters and digits, so its leading zero is allowed. Build
  // identifiers such as "001" are never checked for leading zeros.
  EXPECT_EQ(ParseSemanticVersion("0.0.0-0a+001"), (SemanticVersion{0, 0, 0, "0a", "001"}));
}

TEST(SemanticVersionTest, Rejects) {
  for (const char* text : {"", "1", "1.1", "1.1.0.0", "01.1.0", "1.1.x", "1..0", "1.1.0-", "1.1.0-01",
                           "1.1.0+", "1.1.0-a..b", "1.1.0-a_b", "-1.1.0", "1.1.99999999999999999999"}) {
    const auto version = ParseSemanticVersion(text);
    ASSERT_FALSE(version.has_value()) << text;
    EXPECT_TRUE(version.error().starts_with("invalid version `" + std::string(text) + "`: ")) << version.error();
  }
}

}  // namespace
}  // namespace quillmere
