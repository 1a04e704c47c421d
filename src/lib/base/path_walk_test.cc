/*
 * Tests ResolvePath and the no-follow openers on a fixture folder. The pick folder holds a file, a
 * subfolder, and links to an entry, to another link, out of pick both relatively and absolutely,
 * to themselves, and to nothing. Expected paths are built with At from a canonical base, so a
 * temporary folder reached through a link still compares equal.
 */
#include "lib/base/path_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "testing/test_repo.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using quillmere::testing::TempDir;

// A picked folder with links to its own entries, out of it, in a loop and to nothing.
class PathWalkTest : public ::testing::Test {
 protected:
  // folder_ is declared before base_, so the folder exists when base_ is taken from it.
  PathWalkTest() : base_(fs::canonical(folder_.path()).string()) {
    folder_.WriteFile("pick/a.txt", "a");
    folder_.WriteFile("pick/sub/b.txt", "b");
    folder_.WriteFile("outside/secret.txt", "secret");
    fs::create_symlink("a.txt", At("pick/self"));
    fs::create_symlink("self", At("pick/chain"));
    fs::create_symlink("../outside/secret.txt", At("pick/out"));
    fs::create_symlink(At("outside"), At("pick/abs"));
    fs::create_symlink("loop", At("pick/loop"));
    fs::create_symlink("../outside/missing", At("pick/dangling"));
  }
  std::string At(const std::string& relative) const { return base_ + "/" + relative; }

  TempDir folder_;
  const std::string base_;
};

TEST_F(PathWalkTest, ResolvesEveryLinkOnTheWay) {
  const struct {
    const char* given;
    const char* leads_to;
  } cases[] = {
      {"pick/a.txt", "pick/a.txt"},
      {"pick//a.txt/", "pick/a.txt"},
      {"pick/./sub/../a.txt", "pick/a.txt"},
      {"pick/self", "pick/a.txt"},
      {"pick/chain", "pick/a.txt"},
      {"pick/out", "outside/secret.txt"},
      {"pick/abs/secret.txt", "outside/secret.txt"},
      {"pick/abs/../pick/a.txt", "pick/a.txt"},  // ".." after a link leaves its target
      {"pick/dangling", "outside/missing"},
      {"pick/missing/x/../y", "pick/missing/y"},
      {"pick/a.txt/x", "pick/a.txt/x"},
      {"pick/loop", "pick/loop"},  // given up after 40 links: kept as written
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolvePath(At(c.given)).value(), At(c.leads_to)) << c.given;
  }
  // Leading separators and a ".." above the root both end at "/".
  EXPECT_EQ(ResolvePath("/").value(), "/");
  EXPECT_EQ(ResolvePath("//..").value(), "/");

  const fs::path before = fs::current_path();
  // The working folder is changed for one case and then restored, so that a relative "out" is
  // taken from pick.
  fs::current_path(At("pick"));
  EXPECT_EQ(ResolvePath("out").value(), At("outside/secret.txt"));
  fs::current_path(before);
}

TEST_F(PathWalkTest, OpensOnlyPathsWithoutLinks) {
  auto file = OpenNoFollow(At("pick/a.txt"), O_RDONLY);
  ASSERT_TRUE(file.has_value());
  char byte = 0;
  EXPECT_EQ(read(file->get(), &byte, 1), 1);
  EXPECT_EQ(byte, 'a');
  // For "/", OpenParentNoFollow returns the root with ".", so this call opens the root itself.
  EXPECT_TRUE(OpenNoFollow("/", O_RDONLY | O_DIRECTORY).has_value());

  const struct {
    std::string path;
    int error;
  } cases[] = {
      {At("pick/self"), ELOOP},
      {At("pick/abs/secret.txt"), ELOOP},
      {At("pick/a.txt/x"), ENOTDIR},
      {At("pick/missing"), ENOENT},
      {At("pick/sub/../a.txt"), EINVAL},
      {"pick/a.txt", EINVAL},
  };
  // pick/abs fails with ELOOP on the way, even though ResolvePath resolves the same path. The ".."
  // path and the relative one fail with EINVAL before anything is opened.
  for (const auto& c : cases) {
    auto opened = OpenNoFollow(c.path, O_RDONLY);
    ASSERT_FALSE(opened.has_value()) << c.path;
    EXPECT_EQ(opened.error(), c.error) << c.path;
  }

  // A missing last name is no error for OpenParentNoFollow, because only the folders on the way
  // must exist. The returned folder is pick.
  auto parent = OpenParentNoFollow(At("pick/missing"));
  ASSERT_TRUE(parent.has_value());
  EXPECT_EQ(parent->name, "missing");
  struct stat status;
  EXPECT_EQ(fstatat(parent->folder.get(), "a.txt", &status, AT_SYMLINK_NOFOLLOW), 0);
}

}  // namespace
}  // namespace quillmere
