/*
 * Tests the open rule on accepted and refused addresses. It also checks that the shell facility
 * answers a refused address through its reply and treats other operations as unknown.
 */
#include "host/facilities/shell_facility.h"

#include <gtest/gtest.h>

#include <optional>

namespace quillmere::host {
namespace {

TEST(ShellRuleTest, OpensOnlyMailTelephoneAndWebAddresses) {
  const std::pair<std::string, bool> cases[] = {
      {"https://example.org", true},
      {"http://example.org/a?b=c", true},
      {"mailto:someone@example.org", true},
      {"tel:0312345678", true},
      {"https://ab", true},
      {"https://a", false},  // a word character and at least one more
      {"https://", false},
      {"https://-x.org", false},
      {"https://a\nb", false},
      {"HTTPS://example.org", false},
      {"ftp://example.org", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"/usr/bin/xterm", false},
      {" https://example.org", false},
      {"", false},
      {"https://" + std::string(1'000'000, 'a'), true},  // long input must not exhaust the stack
  };
  for (const auto& [address, expected] : cases) {
    // The message is cut to 40 characters so that the million-character case stays readable.
    EXPECT_EQ(IsOpenableAddress(address), expected) << address.substr(0, 40);
  }
}

TEST(ShellFacilityTest, RefusesOtherAddressesAndOperationsWithoutLaunching) {
  ShellFacility shell;
  std::optional<FacilityResult> answer;
  EXPECT_TRUE(
      shell.Call("open", {{"path", "file:///etc/passwd"}}, [&](FacilityResult r) { answer = std::move(r); }));
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->error(),
            "refused to open file:///etc/passwd: only web, mail and telephone addresses are opened");
  for (const char* operation : {"execute", "spawn", "kill", "stdin_write"}) {
    // Call returns false for an unknown operation and must not reply, hence ADD_FAILURE in the
    // callback.
    EXPECT_FALSE(shell.Call(operation, {{"program", "sh"}}, [](FacilityResult) { ADD_FAILURE(); }))
        << operation;
  }
  EXPECT_NE(shell.InitScript().find("'host:shell|open'"), std::string::npos);
}

}  // namespace
}  // namespace quillmere::host
