#include "host/facilities/store_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "lib/base/bounded_json.h"
#include "testing/test_repo.h"

namespace quillmere::host {
namespace {

using nlohmann::json;
using quillmere::testing::TempDir;

TEST(StoreTextTest, TwoBlankIndentationAndNoFinalLineBreak) {
  EXPECT_EQ(StoreText(json::object()), "{}");
  const json settings = {{"gitPath", "C:\\Program Files\\Git\\cmd\\git.exe"},
                         {"excludeFilter", ".pdf, 日本"}};
  EXPECT_EQ(StoreText(settings),
            "{\n  \"excludeFilter\": \".pdf, 日本\",\n  \"gitPath\": \"C:\\\\Program "
            "Files\\\\Git\\\\cmd\\\\git.exe\"\n}");
  EXPECT_EQ(StoreText({{"nested", {{"a", json::array({1, 2})}}}}),
            "{\n  \"nested\": {\n    \"a\": [\n      1,\n      2\n    ]\n  }\n}");
  // Bytes that are not UTF-8 must not stop the write.
  EXPECT_EQ(StoreText({{"k", std::string("a\xff")}}), "{\n  \"k\": \"a\xEF\xBF\xBD\"\n}");
}

TEST(StoreTextTest, AnythingButAnObjectIsAnEmptyStore) {
  const std::pair<const char*, json> cases[] = {
      {"", json::object()},
      {"   ", json::object()},
      {"{\"gitPath\": \"git\"", json::object()},
      {"[1, 2]", json::object()},
      {"\"text\"", json::object()},
      {"null", json::object()},
      {"42", json::object()},
      {"{\"a\": 1} trailing", json::object()},
      {"{}", json::object()},
      {"{\n  \"gitPath\": \"git\"\n}", {{"gitPath", "git"}}},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(ParseStoreText(text), expected) << "text: " << text;
  }
}

TEST(StoreFileTest, MissingOrUnreadableFileIsEmpty) {
  TempDir folder;
  EXPECT_EQ(ReadStoreFile(folder.path() / "missing.dat"), json::object());
  std::filesystem::create_directory(folder.path() / "folder.dat");
  EXPECT_EQ(ReadStoreFile(folder.path() / "folder.dat"), json::object());
  folder.WriteFile("good.dat", "{\"a\": true}");
  EXPECT_EQ(ReadStoreFile(folder.path() / "good.dat"), json({{"a", true}}));
}

// Nesting that any recursive step (a copy, a write) would follow to the end
// of its stack; past the bound it is a malformed file.
TEST(StoreFileTest, FileNestedPastTheBoundIsEmpty) {
  const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  TempDir folder;
  folder.WriteFile("deep.dat", "{\"gitPath\":\"git\",\"other\":" + nested(300000) + "}");
  EXPECT_EQ(ReadStoreFile(folder.path() / "deep.dat"), json::object());
  // The object is one level: a member of kMaxJsonDepth - 1 levels still fits.
  folder.WriteFile("deepest.dat", "{\"gitPath\":\"git\",\"other\":" + nested(kMaxJsonDepth - 1) + "}");
  const json deepest = ReadStoreFile(folder.path() / "deepest.dat");
  EXPECT_EQ(deepest.value("gitPath", ""), "git");
  folder.WriteFile("past.dat", "{\"gitPath\":\"git\",\"other\":" + nested(kMaxJsonDepth) + "}");
  EXPECT_EQ(ReadStoreFile(folder.path() / "past.dat"), json::object());
}

// A named pipe at the settings file's name is no file to read, with or
// without a writer: opening must not wait for one, nor reading for its end.
TEST(StoreFileTest, NamedPipeIsEmptyWithoutWaiting) {
  TempDir folder;
  const std::filesystem::path pipe = folder.path() / "pipe.dat";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  for (const bool with_writer : {false, true}) {
    int writer = -1;
    if (with_writer) {
      writer = open(pipe.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(writer, 0);
      ASSERT_EQ(write(writer, "{\"a\": 1}", 8), 8);
    }
    auto read = std::async(std::launch::async, [&pipe] { return ReadStoreFile(pipe); });
    if (read.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
      ADD_FAILURE() << "reading the pipe does not end, writer: " << with_writer;
      // Lets a reader stuck in open or read go on, so that the test itself ends.
      if (writer < 0) writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      close(writer);
      writer = -1;
    }
    EXPECT_EQ(read.get(), json::object()) << "writer: " << with_writer;
    if (writer >= 0) close(writer);
  }
}

TEST(StoreFileTest, ReplacesTheFileByRenamingANewOne) {
  TempDir folder;
  const std::filesystem::path target = folder.path() / "app" / ".settings.dat";
  ASSERT_TRUE(ReplaceFileAtomically(target, "{}").has_value());
  EXPECT_EQ(folder.ReadFile("app/.settings.dat"), "{}");

  // A reader holding the old file keeps seeing it whole: the new content
  // arrives as a different file, never written into the old one.
  const int old_fd = open(target.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(old_fd, 0);
  ASSERT_TRUE(ReplaceFileAtomically(target, "{\n  \"a\": 1\n}").has_value());
  char buffer[16] = {};
  EXPECT_EQ(pread(old_fd, buffer, sizeof buffer, 0), 2);
  EXPECT_EQ(std::string(buffer), "{}");
  close(old_fd);
  EXPECT_EQ(folder.ReadFile("app/.settings.dat"), "{\n  \"a\": 1\n}");

  // Made like any new file (mode 0666 less the creation mask), not 0600.
  const mode_t mask = umask(0);
  umask(mask);
  struct stat status;
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask);
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1);
}

TEST(StoreFileTest, FailedReplaceKeepsTheTargetAndLeavesNoTemporaryFile) {
  TempDir folder;
  std::filesystem::create_directories(folder.path() / "app" / "taken.dat");
  auto replaced = ReplaceFileAtomically(folder.path() / "app" / "taken.dat", "{}");
  ASSERT_FALSE(replaced.has_value());
  EXPECT_NE(replaced.error().find("taken.dat"), std::string::npos) << replaced.error();
  EXPECT_NE(replaced.error().find("(os error "), std::string::npos) << replaced.error();
  EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "app" / "taken.dat"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path() / "app"), {}), 1);

  folder.WriteFile("file", "x");
  replaced = ReplaceFileAtomically(folder.path() / "file" / "sub" / ".settings.dat", "{}");
  ASSERT_FALSE(replaced.has_value());
  EXPECT_TRUE(replaced.error().starts_with("cannot create the store folder (")) << replaced.error();
}

}  // namespace
}  // namespace quillmere::host
