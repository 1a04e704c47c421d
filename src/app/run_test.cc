/*
 * Tests the start-up path: the context build must run on a separate, named thread with the
 * requested stack. Each failure must end in exit code 101 with the expected text on standard
 * error: thread creation, a build error, a build exception, an exception from the asset table, and
 * a run without a display. RunWith drives RunAssembledHost with an empty HostBuilder and captures
 * standard error through gtest.
 */
#include "app/run.h"

#include <pthread.h>
#include <sys/wait.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "lib/assets/page_assets.h"
#include "testing/test_repo.h"

namespace quillmere {
namespace {

// Runs the steps after assembly with `build` as the context build, giving the
// exit code and what went to standard error.
std::pair<int, std::string> RunWith(ContextBuilder build,
                                    std::size_t stack_size = kContextThreadStackSize,
                                    std::function<EmbeddedAssetTable()> assets = EmbeddedPageAssets) {
  ::testing::internal::CaptureStderr();
  int code = RunAssembledHost(host::HostBuilder(),
                              StartupParts{std::move(assets), std::move(build), stack_size});
  return {code, ::testing::internal::GetCapturedStderr()};
}

TEST(ContextThreadTest, BuildsOnANamedThreadWithAnEightMebibyteStack) {
  const pthread_t main_thread = pthread_self();
  std::size_t stack_size = 0;
  char name[16] = {};
  bool other_thread = false;
  // The lambda records its thread, stack size and name from inside the build, then runs the real
  // build so the returned context can be checked too.
  auto context = BuildContextOnThread(EmbeddedPageAssets(), [&](EmbeddedAssetTable assets) {
    other_thread = !pthread_equal(pthread_self(), main_thread);
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack_size);
    pthread_attr_destroy(&attributes);
    pthread_getname_np(pthread_self(), name, sizeof name);
    return build_application_context(std::move(assets));
  });
  ASSERT_TRUE(context.has_value()) << context.error().message;
  EXPECT_TRUE(other_thread);
  // At least, not equal: the check only needs the stack to be no smaller than 8 MiB.
  EXPECT_GE(stack_size, 8'388'608u);
  // The 16-byte buffer fits the 15-byte name limit plus its terminator.
  EXPECT_STREQ(name, "context-build");
  ASSERT_NE(context->assets, nullptr);
  EXPECT_TRUE(context->assets->Get("/index.html").has_value());
}

TEST(StartupFailureTest, EachFailureExitsWith101AndSaysWhy) {
  struct Case {
    const char* what;
    ContextBuilder build;
    std::size_t stack_size;
    std::string expected_stderr_start;
  } cases[] = {
      {"thread not created", build_application_context, std::size_t{1} << 46,
       "unable to create thread with 8MiB stack: "},
      {"build failed",
       [](EmbeddedAssetTable) -> std::expected<ApplicationContext, std::string> {
         // A build that returns an error: its text follows the thread name, and a second line
         // follows because the kind is kBuildFailed.
         return std::unexpected(std::string("invalid version 1.x"));
       },
       kContextThreadStackSize,
       "thread 'context-build' failed: invalid version 1.x\n"
       "the application context failed during its creation\n"},
      {"build threw",
       [](EmbeddedAssetTable) -> std::expected<ApplicationContext, std::string> {
         // RunBuild catches this and reports what(), so the output has the same shape as the
         // returned-error case.
         throw std::runtime_error("out of patterns");
       },
       kContextThreadStackSize,
       "thread 'context-build' failed: out of patterns\n"
       "the application context failed during its creation\n"},
  };
  for (Case& c : cases) {
    // Each case is used once, so its build can be moved out.
    auto [code, error_text] = RunWith(std::move(c.build), c.stack_size);
    EXPECT_EQ(code, 101) << c.what;
    // A prefix check, since the thread-creation message ends in system-dependent text.
    EXPECT_TRUE(error_text.starts_with(c.expected_stderr_start)) << c.what << ": " << error_text;
  }
}

TEST(StartupFailureTest, AnExceptionInAStepIsAStartupFailure) {
  auto [code, error_text] = RunWith(build_application_context, kContextThreadStackSize,
                                    []() -> EmbeddedAssetTable { throw std::runtime_error("no page"); });
  EXPECT_EQ(code, 101);
  EXPECT_EQ(error_text, "start-up failed: no page\n");
}

TEST(StartupFailureTest, ThreadFailureCarriesTheSystemError) {
  // The test relies on a 2^46-byte stack being refused, which gives the kThreadNotCreated path and
  // a message carrying the system error.
  auto [code, error_text] = RunWith(build_application_context, std::size_t{1} << 46);
  EXPECT_EQ(code, 101);
  EXPECT_NE(error_text.find(" (os error "), std::string::npos) << error_text;
}

TEST(StartupFailureTest, ProgramWithoutADisplayExitsWith101) {
  testing::TempDir folder;
  const std::string error_file = (folder.path() / "stderr.txt").string();
  // Removes both display variables and points the per-user folders at a temporary folder, so the
  // real program gets past the context build and fails only when the host runs.
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" +
                              folder.path().string() + "' XDG_DATA_HOME='" + folder.path().string() +
                              "' '" QUILLMERE_PROGRAM "' 2>'" + error_file + "' >/dev/null";
  // std::system gives a wait status, hence WIFEXITED before reading the exit code.
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_TRUE(folder.ReadFile("stderr.txt").starts_with("running the application failed: "))
      << folder.ReadFile("stderr.txt");
}

}  // namespace
}  // namespace quillmere
