/*
 * Tests the descriptor helpers on real files in a TempDir. It checks that OpenAt works below an
 * O_PATH folder, with close-on-exec set and the mode honoured. It checks that ReadToEndInChunks
 * reads from the current offset across several chunks, gives the same result whatever size was
 * expected, and obeys a stop flag. It also checks that PathExists follows links.
 */
#include "lib/base/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testing/test_repo.h"

namespace quillmere {
namespace {

using quillmere::testing::TempDir;

TEST(FileIoTest, OpensBelowAFolderWithCloseOnExec) {
  TempDir dir;
  dir.WriteFile("sub/a.txt", "alpha");
  auto folder = OpenAt(AT_FDCWD, (dir.path() / "sub").c_str(), O_PATH | O_DIRECTORY);
  ASSERT_TRUE(folder.has_value()) << folder.error();
  auto file = OpenAt(folder->get(), "a.txt", O_RDONLY);
  ASSERT_TRUE(file.has_value()) << file.error();
  // OpenAt adds O_CLOEXEC itself, because the caller's flags did not ask for it.
  EXPECT_EQ(fcntl(file->get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  EXPECT_EQ(ReadToEndInChunks(file->get()).value(), "alpha");

  EXPECT_EQ(OpenAt(folder->get(), "missing", O_RDONLY).error(), ENOENT);
  auto created = OpenAt(folder->get(), "new.txt", O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_TRUE(created.has_value()) << created.error();
  struct stat status;
  ASSERT_EQ(fstat(created->get(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(FileIoTest, ReadsFromWhereTheFileStandsPastOneChunk) {
  TempDir dir;
  std::string content;
  // The content is more than three 64 KiB chunks of distinct lines, so a lost or repeated chunk
  // shows in the comparison.
  for (int i = 0; content.size() < 200000; ++i) content += std::to_string(i) + "\n";
  dir.WriteFile("big.txt", content);
  auto file = OpenAt(AT_FDCWD, (dir.path() / "big.txt").c_str(), O_RDONLY);
  ASSERT_TRUE(file.has_value());
  ASSERT_EQ(lseek(file->get(), 3, SEEK_SET), 3);
  EXPECT_EQ(ReadToEndInChunks(file->get()).value(), content.substr(3));
  // The offset now stands at the end, so a second read gives an empty string rather than an error.
  EXPECT_EQ(ReadToEndInChunks(file->get()).value(), "");

  auto folder = OpenAt(AT_FDCWD, dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_TRUE(folder.has_value());
  // read on a folder fails, and its errno comes back unchanged.
  EXPECT_EQ(ReadToEndInChunks(folder->get()).error(), EISDIR);
}

// The expected size only sizes the first buffer: whatever it says, the read
// gives the whole file from where it stands. A stop set before a chunk ends
// the read with ECANCELED.
TEST(FileIoTest, ReadsToTheEndWhateverSizeWasExpectedAndStopsWhenAsked) {
  TempDir dir;
  std::string content;
  for (int i = 0; content.size() < 300000; ++i) content += std::to_string(i) + "\n";
  dir.WriteFile("big.txt", content);
  auto file = OpenAt(AT_FDCWD, (dir.path() / "big.txt").c_str(), O_RDONLY);
  ASSERT_TRUE(file.has_value());
  // The sizes lie below, at and above the file's size, from 0 to ten times the size. The seek
  // before each read makes every pass start at byte 0.
  for (const std::size_t expected : {std::size_t{0}, std::size_t{100}, std::size_t{65536}, content.size() - 1,
                                     content.size(), content.size() + 1, 10 * content.size()}) {
    ASSERT_EQ(lseek(file->get(), 0, SEEK_SET), 0);
    EXPECT_EQ(ReadToEndInChunks(file->get(), expected).value(), content) << "expected " << expected;
  }
  std::atomic<bool> stop{false};
  ASSERT_EQ(lseek(file->get(), 0, SEEK_SET), 0);
  EXPECT_EQ(ReadToEndInChunks(file->get(), content.size(), &stop).value(), content);
  stop = true;
  ASSERT_EQ(lseek(file->get(), 0, SEEK_SET), 0);
  // The flag is checked before the first read, so nothing is read at all.
  EXPECT_EQ(ReadToEndInChunks(file->get(), content.size(), &stop).error(), ECANCELED);
}

TEST(FileIoTest, PathExistsFollowsLinks) {
  TempDir dir;
  dir.WriteFile("a.txt", "alpha");
  std::filesystem::create_symlink("a.txt", dir.path() / "to-a");
  std::filesystem::create_symlink("missing", dir.path() / "dangling");
  const std::string top = dir.path().string();
  // Cut at its NUL, the last case would name `top`, which exists, so a false result shows that
  // PathExists refuses the NUL. The dangling link is false because stat follows it to nothing.
  const struct {
    std::string path;
    bool exists;
  } cases[] = {
      {top + "/a.txt", true},          {top + "/to-a", true},  {top, true},
      {top + "/dangling", false},      {top + "/missing", false},
      {top + std::string(1, '\0') + "/a.txt", false},
  };
  for (const auto& [path, exists] : cases) EXPECT_EQ(PathExists(path), exists) << path;
}

}  // namespace
}  // namespace quillmere
