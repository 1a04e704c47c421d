/*
 * Tests the log file's rotation at kLogFileLimit, its folder creation and error text, and the UTC
 * line format. It also tests the logging facility end to end: host, GLib and page records reaching
 * the product log, a standard output that nobody reads, and the errors Setup reports.
 */
#include "host/facilities/log_file.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "host/facilities/log_facility.h"
#include "testing/test_repo.h"

namespace quillmere::host {
namespace {

using quillmere::testing::TempDir;

// size_at_open is the expected size after Open, which is 0 when Open rotated. size_after is the
// size after one Write. holds_only_line says whether the file then holds nothing but the written
// line.
struct RotationCase {
  const char* name;
  size_t size_before;  // bytes already in the file when it is opened
  size_t size_at_open;
  size_t line_length;
  size_t size_after;
  bool holds_only_line;
};

TEST(LogFileTest, RotatesAtTheLimitAndKeepsNoOldFile) {
  // The two 39,990 cases straddle the rule in Write: 39,990 + 20 = 40,010 passes the limit and
  // rotates, while 39,990 + 10 = 40,000 is appended.
  const RotationCase cases[] = {
      {"just under the limit is kept and appended to", 39'999, 39'999, 1, 40'000, false},
      {"at the limit rotates at start", 40'000, 0, 10, 10, true},
      {"above the limit rotates at start", 45'000, 0, 10, 10, true},
      {"a line carrying the file past the limit starts a new file", 39'990, 39'990, 20, 20, true},
      {"a line reaching the limit exactly is appended", 39'990, 39'990, 10, 40'000, false},
      {"a line longer than the limit goes whole into an empty file", 0, 0, 50'000, 50'000, true},
      {"a line longer than the limit rotates a non-empty file", 5, 5, 50'000, 50'000, true},
  };
  for (const RotationCase& test : cases) {
    SCOPED_TRACE(test.name);
    TempDir folder;
    const std::string old_content(test.size_before, 'o');
    // With size_before 0 no file exists beforehand, so Open must create it.
    if (test.size_before > 0) folder.WriteFile("Quillmere.log", old_content);
    LogFile file;
    ASSERT_TRUE(file.Open(folder.path() / "Quillmere.log").has_value());
    EXPECT_EQ(file.size(), test.size_at_open);
    EXPECT_EQ(std::filesystem::file_size(folder.path() / "Quillmere.log"), test.size_at_open);

    // The line is exactly line_length bytes including its newline.
    const std::string line = std::string(test.line_length - 1, 'n') + "\n";
    ASSERT_TRUE(file.Write(line).has_value());
    const std::string content = folder.ReadFile("Quillmere.log");
    EXPECT_EQ(content.size(), test.size_after);
    EXPECT_EQ(file.size(), test.size_after);
    if (test.holds_only_line) {
      EXPECT_EQ(content, line);
    } else {
      // A kept file holds its old bytes followed by the line; the substr is the whole old content
      // in these cases.
      EXPECT_EQ(content, old_content.substr(0, test.size_at_open) + line);
    }
    // Keep one: nothing but the log file is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
  }
}

TEST(LogFileTest, CreatesMissingFoldersAndNamesWhatFailed) {
  TempDir folder;
  LogFile file;
  // Two missing folder levels must both be created by Open.
  ASSERT_TRUE(file.Open(folder.path() / "local" / "logs" / "Quillmere.log").has_value());
  ASSERT_TRUE(file.Write("line\n").has_value());
  EXPECT_EQ(folder.ReadFile("local/logs/Quillmere.log"), "line\n");

  folder.WriteFile("plain-file", "x");
  LogFile blocked;
  // The plain file stands where a folder must be, so creating the folders fails. The error must
  // name the blocking file and carry the system error detail.
  auto opened = blocked.Open(folder.path() / "plain-file" / "logs" / "Quillmere.log");
  ASSERT_FALSE(opened.has_value());
  EXPECT_NE(opened.error().find("plain-file"), std::string::npos) << opened.error();
  EXPECT_NE(opened.error().find("(os error "), std::string::npos) << opened.error();
}

TEST(LogLineTest, FormatsInUtcWithCapitalLevelWords) {
  // Far from UTC, so a local-time stamp would show a different hour and day.
  const char* old_zone = getenv("TZ");
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old_zone ? old_zone : "";
  setenv("TZ", "Pacific/Kiritimati", 1);
  tzset();
  const std::time_t stamp = 1769850307;  // 2026-01-31 09:05:07 UTC
  EXPECT_EQ(FormatLogLine(stamp, LogLevel::kInfo, "some::module", "hello world"),
            "[2026-01-31][09:05:07][some::module][INFO] hello world\n");
  const std::pair<LogLevel, const char*> words[] = {{LogLevel::kError, "ERROR"},
                                                    {LogLevel::kWarn, "WARN"},
                                                    {LogLevel::kInfo, "INFO"},
                                                    {LogLevel::kDebug, "DEBUG"},
                                                    {LogLevel::kTrace, "TRACE"}};
  for (const auto& [level, word] : words) {
    // Time 0 is the epoch, so every level is checked against a fixed stamp.
    EXPECT_EQ(FormatLogLine(0, level, "t", "m"), std::string("[1970-01-01][00:00:00][t][") + word + "] m\n");
  }
  // The original TZ is restored, or removed again, so later tests in the process see the zone they
  // started with.
  if (old_zone)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// Setup names the file after product_name, so records land in <log_folder>/Quillmere.log.
FacilityEnvironment LogEnvironment(const std::filesystem::path& log_folder) {
  FacilityEnvironment environment;
  environment.product_name = "Quillmere";
  environment.app_log_dir = [log_folder]() -> std::expected<std::filesystem::path, std::string> {
    return log_folder;
  };
  return environment;
}

TEST(LogFacilityTest, WritesHostAndGLibRecordsToTheProductLog) {
  TempDir folder;
  LogFacility facility;
  ASSERT_TRUE(facility.Setup(LogEnvironment(folder.path() / "logs")).has_value());
  Log(LogLevel::kDebug, "quillmere::host", "started");
  // A GLib record takes its domain as target and is formatted printf-style; the warning level
  // appears as WARN.
  g_log("Gtk", G_LOG_LEVEL_WARNING, "a %s warning", "toolkit");
  g_log("WebKit", G_LOG_LEVEL_DEBUG, "engine detail");
  bool answered = false;
  // Level 5 becomes ERROR, and without a location the target is "webview"; the reply is given
  // before Call returns.
  EXPECT_TRUE(facility.Call("log", {{"level", 5}, {"message", "from the page"}},
                            [&](FacilityResult result) { answered = result.has_value(); }));
  EXPECT_TRUE(answered);
  // The sink is removed before the file is read, so records logged afterwards no longer reach this
  // folder.
  SetLogSink(nullptr);

  const std::string content = folder.ReadFile("logs/Quillmere.log");
  for (const char* expected : {"][quillmere::host][DEBUG] started\n", "][Gtk][WARN] a toolkit warning\n",
                               "][WebKit][DEBUG] engine detail\n", "][webview][ERROR] from the page\n"}) {
    EXPECT_NE(content.find(expected), std::string::npos) << expected << " missing from:\n" << content;
  }
}

TEST(LogFacilityTest, StandardOutputWithoutAReaderNeitherKillsNorStopsTheLog) {
  TempDir folder;
  LogFacility facility;
  ASSERT_TRUE(facility.Setup(LogEnvironment(folder.path() / "logs")).has_value());
  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  // With the read end closed, any write to the pipe fails with EPIPE and raises SIGPIPE.
  close(pipe_ends[0]);
  // Buffered output is flushed to the real standard output before the descriptor is swapped.
  fflush(stdout);
  const int saved_stdout = dup(STDOUT_FILENO);
  dup2(pipe_ends[1], STDOUT_FILENO);
  close(pipe_ends[1]);
  Log(LogLevel::kInfo, "quillmere::host", "nobody reads this");
  dup2(saved_stdout, STDOUT_FILENO);
  close(saved_stdout);
  SetLogSink(nullptr);
  EXPECT_NE(folder.ReadFile("logs/Quillmere.log").find("nobody reads this"), std::string::npos);
  sigset_t pending;
  sigpending(&pending);
  // A SIGPIPE left pending would mean the signal was raised while blocked rather than avoided.
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "the signal was left pending";
}

TEST(LogFacilityTest, SetupFailureSaysWhatFailed) {
  TempDir folder;
  folder.WriteFile("not-a-folder", "x");
  LogFacility facility;
  auto setup = facility.Setup(LogEnvironment(folder.path() / "not-a-folder" / "logs"));
  ASSERT_FALSE(setup.has_value());
  EXPECT_NE(setup.error().find("not-a-folder"), std::string::npos) << setup.error();

  // An error from app_log_dir must come back from Setup word for word.
  FacilityEnvironment unknown = LogEnvironment({});
  unknown.app_log_dir = []() -> std::expected<std::filesystem::path, std::string> {
    return std::unexpected("unknown path");
  };
  EXPECT_EQ(facility.Setup(unknown).error(), "unknown path");
}

}  // namespace
}  // namespace quillmere::host
