#include "testing/deadline.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "testing/test_repo.h"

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
  for (int i = 0; i < failures.size(); ++i)
    messages.push_back(failures.GetTestPartResult(i).message());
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
      {"throws a standard exception",
       []() -> std::string { throw std::runtime_error("disk gone"); },
       {"threw std::runtime_error: disk gone"}},
      {"throws something else", []() -> std::string { throw 7; }, {"threw int"}},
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

// Bodies that took the helper out of its limit, or left its child running
// the later tests beside the parent. Each runs as a test of its own, using
// the helper as a test does, followed by one that only passes, in a run of
// this binary that names it in QUILLMERE_DEADLINE_SCENARIO; other runs do
// not see them.
constexpr int kScenarioSeconds = 2;

const struct {
  const char* name;
  std::function<std::string()> body;
} kScenarios[] = {
    {"Throws", []() -> std::string { throw std::runtime_error("disk gone"); }},
    // Its pipe ends at once, and the child goes on.
    {"ClosesItsDescriptorsAndHangs",
     [] {
       close_range(0, ~0U, 0);
       pause();
       return std::string("woke");
     }},
    // Starting a program closes the pipe, which is close-on-exec.
    {"StartsAProgramThatHangs",
     [] {
       execl("/bin/sleep", "sleep", "120", static_cast<char*>(nullptr));
       return std::string("sleep did not start");
     }},
};

class ScenarioTest : public ::testing::Test {
 public:
  explicit ScenarioTest(const std::function<std::string()>& body) : body_(body) {}
  void TestBody() override {
    const auto answer = WithinSeconds(kScenarioSeconds, body_);
    EXPECT_TRUE(answer.has_value()) << "no answer within " << kScenarioSeconds << " s";
  }

 private:
  std::function<std::string()> body_;
};

class LaterTest : public ::testing::Test {
 public:
  void TestBody() override {}
};

[[maybe_unused]] const bool kScenarioRegistered = [] {
  const char* wanted = getenv("QUILLMERE_DEADLINE_SCENARIO");
  if (wanted == nullptr) return false;
  for (const auto& scenario : kScenarios) {
    if (std::string(wanted) != scenario.name) continue;
    const auto& body = scenario.body;
    ::testing::RegisterTest("WithinSecondsScenario", scenario.name, nullptr, nullptr, __FILE__,
                            __LINE__,
                            [&body]() -> ::testing::Test* { return new ScenarioTest(body); });
    ::testing::RegisterTest("WithinSecondsScenario", "Later", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new LaterTest; });
    return true;
  }
  return false;
}();

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Each scenario's run fails that scenario by itself (no outer limit ends
// it), within its limit and a few seconds, runs the later test once and
// reports once.
TEST(WithinSecondsTest, ABodyThatThrowsOrOutlivesItsPipeFailsInTimeAndRunsNoLaterTest) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const auto& scenario : kScenarios) {
    const std::string name = scenario.name;
    const std::string run = "QUILLMERE_DEADLINE_SCENARIO=" + name + " timeout -s KILL 30 '" + self +
                            "' --gtest_filter='WithinSecondsScenario.*' 2>&1";
    const std::string output =
        Shell(std::filesystem::temp_directory_path(), run + "; echo \"exit $?\"");
    EXPECT_NE(output.find("exit 1\n"), std::string::npos) << name << ":\n" << output;
    std::smatch failed;
    const std::regex failed_line("\\[  FAILED  \\] WithinSecondsScenario\\." + name +
                                 " \\((\\d+) ms\\)");
    if (std::regex_search(output, failed, failed_line)) {
      EXPECT_LE(std::stol(failed[1]), (kScenarioSeconds + 5) * 1000) << name;
    } else {
      ADD_FAILURE() << name << " did not fail:\n" << output;
    }
    EXPECT_EQ(Count(output, "[ RUN      ] WithinSecondsScenario.Later"), 1u) << name << ":\n"
                                                                             << output;
    EXPECT_EQ(Count(output, " ran. ("), 1u) << name << ":\n" << output;
  }
}

}  // namespace
}  // namespace quillmere::testing
