#include "testing/deadline.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace quillmere::testing {
namespace {

// A crash in the child should not leave a core file behind.
void NoCoreFile() {
  const rlimit none{.rlim_cur = 0, .rlim_max = 0};
  setrlimit(RLIMIT_CORE, &none);
}

// Runs WithinSeconds with every test failure it reports held back: its
// answer and the messages of those failures.
std::pair<std::optional<std::string>, std::vector<std::string>> RunHeld(
    int seconds, const std::function<std::string()>& body) {
  ::testing::TestPartResultArray failures;
  std::optional<std::string> answer;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    answer = WithinSeconds(seconds, body);
  }
  std::vector<std::string> messages;
  for (int i = 0; i < failures.size(); ++i) messages.push_back(failures.GetTestPartResult(i).message());
  return {answer, messages};
}

TEST(WithinSecondsTest, AnswersOfABodyThatReturnsAreGivenBack) {
  for (const std::string& text : {std::string(), std::string("one"), std::string(100000, 'x')}) {
    const auto [answer, failures] = RunHeld(20, [&] { return text; });
    ASSERT_TRUE(answer.has_value()) << text.size();
    EXPECT_EQ(*answer, text);
    EXPECT_TRUE(failures.empty()) << failures.front();
  }
}

TEST(WithinSecondsTest, ABodyThatEndsWithoutReturningFailsTheTestWithWhatHappened) {
  const struct {
    const char* name;
    std::function<std::string()> body;
    // Any of these in the failure's message; under the address sanitizer a
    // segmentation fault ends the process with its report and status 1.
    std::vector<std::string> expected;
  } cases[] = {
      {"abort",
       [] {
         NoCoreFile();
         abort();
         return std::string("returned");
       },
       {"signal SIGABRT (6)"}},
      {"segmentation fault",
       [] {
         NoCoreFile();
         raise(SIGSEGV);
         return std::string("returned");
       },
       {"signal SIGSEGV (11)", "status 1"}},
      {"exit with 3",
       [] {
         exit(3);
         return std::string("returned");
       },
       {"status 3"}},
      {"exit with 0 before returning",
       [] {
         _exit(0);
         return std::string("returned");
       },
       {"without giving its answer"}},
  };
  for (const auto& c : cases) {
    const auto [answer, failures] = RunHeld(20, c.body);
    EXPECT_FALSE(answer.has_value()) << c.name << ": " << answer.value_or("");
    EXPECT_EQ(failures.size(), 1u) << c.name;
    const std::string reported = failures.empty() ? "(nothing reported)" : failures.front();
    bool named = false;
    for (const auto& text : c.expected) named = named || reported.find(text) != std::string::npos;
    EXPECT_TRUE(named) << c.name << ": " << reported;
  }
}

TEST(WithinSecondsTest, ABodyThatOverrunsGivesNothingAndIsEnded) {
  const auto [answer, failures] = RunHeld(1, [] {
    pause();
    return std::string("woke");
  });
  EXPECT_FALSE(answer.has_value());
  EXPECT_TRUE(failures.empty());
}

}  // namespace
}  // namespace quillmere::testing
