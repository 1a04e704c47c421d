/*
 * Tests the pure path helpers through tables and the file helpers against a temporary folder. The
 * read test reuses one ByteBuffer across files of different sizes, so it checks growth past kept
 * storage and a smaller file read into larger kept storage, then reads a /proc file whose metadata
 * gives no size. The create test checks that errors come back as the system's errno values.
 */
#include "lib/package/file_system.h"

#include <fcntl.h>

#include <gtest/gtest.h>

#include "lib/base/file_io.h"
#include "testing/test_repo.h"

namespace quillmere {
namespace {

TEST(ParentOfTest, LastComponentRemoved) {
  const struct {
    const char* path;
    std::optional<std::string> parent;
  } cases[] = {
      {"out/a/p.zip", "out/a"}, {"/p.zip", "/"},        {"p.zip", ""},
      {"out//p.zip", "out"},    {"out/dir/", "out"},    {"./p.zip", "."},
      {"/", std::nullopt},      {"//", std::nullopt},   {"", std::nullopt},
  };
  // Trailing and doubled slashes are dropped, so "out/dir/" gives "out" and "//" counts as the
  // root alone.
  for (const auto& c : cases) EXPECT_EQ(ParentOf(c.path), c.parent) << "'" << c.path << "'";
}

TEST(JoinPathTest, OneSlashBetween) {
  EXPECT_EQ(JoinPath("/repo", "src/a.c"), "/repo/src/a.c");
  EXPECT_EQ(JoinPath("/repo/", "src/a.c"), "/repo/src/a.c");
  EXPECT_EQ(JoinPath("", "manifest.txt"), "manifest.txt");
  EXPECT_EQ(JoinPath("/", "manifest.txt"), "/manifest.txt");
}

TEST(ReadToEndBySizeTest, ReadsWholeFilesAndReusesTheBuffer) {
  testing::TempDir dir;
  const std::string big(300000, 'b');
  dir.WriteFile("big", big);
  dir.WriteFile("small", "small");
  ByteBuffer buffer;
  // Small first, so that the big one outgrows storage that is already there.
  for (const auto& [name, expected] : {std::pair{"small", std::string("small")}, std::pair{"big", big},
                                       std::pair{"small", std::string("small")}}) {
    auto file = OpenAt(AT_FDCWD, (dir.path() / name).c_str(), O_RDONLY);
    ASSERT_TRUE(file.has_value()) << name;
    const auto content = ReadToEndBySize(file->get(), buffer);
    ASSERT_TRUE(content.has_value()) << name;
    EXPECT_EQ(*content, expected) << name;
  }
  // A file whose size the metadata does not tell is read to its end as well.
  auto status = OpenAt(AT_FDCWD, "/proc/self/status", O_RDONLY);
  ASSERT_TRUE(status.has_value());
  const auto content = ReadToEndBySize(status->get(), buffer);
  ASSERT_TRUE(content.has_value());
  EXPECT_TRUE(content->starts_with("Name:")) << *content;
  EXPECT_TRUE(content->ends_with("\n"));
}

TEST(CreateForWritingTest, ErrorsAreTheSystemsNumbers) {
  testing::TempDir dir;
  // A missing middle folder is not created: ENOENT comes from the open itself.
  EXPECT_EQ(CreateForWriting((dir.path() / "missing" / "x").string()).error(), ENOENT);
  EXPECT_EQ(CreateForWriting(dir.path().string() + std::string(1, '\0') + "x").error(), EINVAL);
  // The folder exists, so the open reaches it and reports EISDIR.
  EXPECT_EQ(CreateForWriting(dir.path().string()).error(), EISDIR);
}

}  // namespace
}  // namespace quillmere
