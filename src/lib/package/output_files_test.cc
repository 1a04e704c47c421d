/*
 * Tests the output rules on a temporary tree where "git" is the guarded folder, reachable also
 * through the link "out/gitlink". Each table case checks an outcome, and checks after the loop
 * show that refusals touched nothing.
 */
#include "lib/package/output_files.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "lib/base/file_io.h"
#include "testing/test_repo.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// What an open gave: "ok", the errno's number, "guarded" or "archive".
template <typename T>
std::string Outcome(const std::expected<T, OutputError>& opened) {
  if (opened) return "ok";
  switch (opened.error().kind) {
    case OutputError::Kind::kGuarded:
      return "guarded";
    case OutputError::Kind::kArchive:
      return "archive";
    case OutputError::Kind::kSystem:
      break;
  }
  // kSystem leaves the switch, so its errno is shown as "errno " and the number, matching the
  // strings the tables build with std::to_string.
  return "errno " + std::to_string(opened.error().error);
}

class OutputFilesTest : public ::testing::Test {
 protected:
  std::string At(const std::string& relative) const { return (dir_.path() / relative).string(); }
  FileId IdOf(const std::string& relative) const { return *RegularFileId(At(relative)); }

  // Declared before git_ so that it exists when git_'s initialiser calls MakeTree, which writes
  // into it.
  testing::TempDir dir_;
  // "git" stands for the Git directory, "out/gitlink" is a link to it.
  GuardedFolder git_{{MakeTree()}};

 private:
  // Returns the absolute path of "git", the only path guarded; the link's target is absolute, so
  // "out/gitlink" leads there.
  std::string MakeTree() const {
    dir_.WriteFile("git/hooks/.keep", "");
    dir_.WriteFile("git/config", "[core]\n");
    dir_.WriteFile("out/.keep", "");
    dir_.WriteFile("home/notes.txt", "notes");
    fs::create_directory_symlink(At("git"), dir_.path() / "out/gitlink");
    return At("git");
  }
};

TEST_F(OutputFilesTest, GuardedFolderHoldsItselfAndWhatLiesBelowInAnySpelling) {
  const struct {
    const char* path;
    bool held;
  } cases[] = {
      {"git", true},
      {"git/hooks", true},
      {"out/gitlink", true},
      {"out/gitlink/hooks", true},
      {"git/new/deeper", true},
      {"out/gitlink/new", true},
      {"out/../git", true},
      {"out", false},
      {"", false},
      {"out/new", false},
      {"home", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(git_.HoldsPath(At(c.path)), c.held) << c.path;
    // Holds needs an open folder, so missing paths such as "git/new/deeper" are judged only by
    // HoldsPath, and their open must fail with ENOENT.
    auto folder = OpenAt(AT_FDCWD, At(c.path).c_str(), O_PATH | O_DIRECTORY);
    ASSERT_TRUE(folder || folder.error() == ENOENT) << c.path;
    if (folder) {
      EXPECT_EQ(git_.Holds(folder->get()), c.held) << c.path;
    }
  }
  // A guard made from "" holds nothing.
  EXPECT_FALSE(GuardedFolder({""}).HoldsPath(At("git")));
}

TEST_F(OutputFilesTest, ArchiveFollowsTheGivenLinksButNotIntoTheGuardedFolder) {
  // Leads to a file not yet in "git/hooks": following it would create that file there.
  fs::create_symlink(At("git/hooks/pre-commit"), dir_.path() / "out/hook.zip");
  fs::create_symlink("../home/p.zip", dir_.path() / "out/away.zip");
  // Relative, and it reaches "git/config" only through "out/gitlink".
  fs::create_symlink("gitlink/config", dir_.path() / "out/config.zip");
  const struct {
    const char* output;
    std::string outcome;
    const char* lands;  // where the file is then, "" for nowhere
  } cases[] = {
      {"out/p.zip", "ok", "out/p.zip"},
      {"out/away.zip", "ok", "home/p.zip"},
      {"out/hook.zip", "guarded", ""},
      {"out/config.zip", "guarded", ""},
      {"out/gitlink/p.zip", "guarded", ""},
      {"out/new/", "errno " + std::to_string(EISDIR), ""},
      {"out", "errno " + std::to_string(EISDIR), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(CreateArchive(At(c.output), git_)), c.outcome) << c.output;
    if (*c.lands) {
      EXPECT_TRUE(fs::is_regular_file(At(c.lands))) << c.output;
    }
  }
  // No refused case created anything in "git" or a folder for "out/new/", and "git/config" kept
  // its bytes.
  EXPECT_FALSE(fs::exists(At("git/hooks/pre-commit")));
  EXPECT_FALSE(fs::exists(At("git/p.zip")));
  EXPECT_FALSE(fs::exists(At("out/new")));
  EXPECT_EQ(dir_.ReadFile("git/config"), "[core]\n");
}

TEST_F(OutputFilesTest, ManifestIsNeverOpenedThroughALinkOrOverTheArchive) {
  dir_.WriteFile("archive/p.zip", "the archive");
  // A second name for the archive, so only identity shows that the manifest would replace it.
  fs::create_hard_link(At("archive/p.zip"), At("archive/manifest.txt"));
  dir_.WriteFile("linked/.keep", "");
  fs::create_symlink(At("home/notes.txt"), At("linked/manifest.txt"));
  dir_.WriteFile("dangling/.keep", "");
  // Leads to nothing: an open that followed it would create home/later.txt.
  fs::create_symlink(At("home/later.txt"), At("dangling/manifest.txt"));
  dir_.WriteFile("older/manifest.txt", "an older manifest");
  const FileId archive = IdOf("archive/p.zip");
  const struct {
    const char* folder;
    std::string outcome;
  } cases[] = {
      {"archive", "archive"},
      {"linked", "errno " + std::to_string(ELOOP)},
      {"dangling", "errno " + std::to_string(ELOOP)},
      {"git", "guarded"},
      {"out/gitlink/hooks", "guarded"},
      {"older", "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Outcome(CreateManifest(At(c.folder), git_, archive)), c.outcome) << c.folder;
  }
  // The refused files kept their bytes and nothing was made through a link or in "git"; the older
  // manifest was truncated to empty.
  EXPECT_EQ(dir_.ReadFile("archive/p.zip"), "the archive");
  EXPECT_EQ(dir_.ReadFile("home/notes.txt"), "notes");
  EXPECT_FALSE(fs::exists(At("home/later.txt")));
  EXPECT_FALSE(fs::exists(At("git/manifest.txt")));
  EXPECT_FALSE(fs::exists(At("git/hooks/manifest.txt")));
  EXPECT_EQ(dir_.ReadFile("older/manifest.txt"), "");
}

}  // namespace
}  // namespace quillmere
