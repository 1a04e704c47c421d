/*
 * Tests for SourceFolder. The fixture builds a working tree at real/repo beside a folder
 * "outside", with a link "alias" to the tree, a named pipe, and many links whose targets are
 * relative, absolute, looping or broken. Each test opens a SourceFolder on that tree and compares
 * what OpenFile (read through Found) and Identify give for each relative path. The tests cover
 * links that stay inside or lead out, many lookups that share folders, the Git directory, a file
 * left out, pipes and sockets, and folders that change between two lookups, the last two through
 * the before-open hook.
 */
#include "lib/package/source_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "testing/deadline.h"
#include "testing/test_repo.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::WithinSeconds;

// What OpenFile found: the content, "(nothing)", or "(error N)".
std::string Found(const SourceFolder& folder, std::string_view relative) {
  // The three outcomes of OpenFile, an error, no file or an open handle, become one string, so
  // each case can be checked with a single comparison.
  auto file = folder.OpenFile(relative);
  if (!file) return "(error " + std::to_string(file.error()) + ")";
  if (!*file) return "(nothing)";
  ByteBuffer buffer;
  const auto content = ReadToEndBySize((*file)->get(), buffer);
  return content ? std::string(*content) : "(read error)";
}

class SourceFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resolved, so the absolute targets built from base_ hold no link except the ones the cases
    // add on purpose.
    base_ = fs::canonical(dir_.path());
    repo_ = base_ / "real" / "repo";
    dir_.WriteFile("outside/secret.txt", "secret");
    dir_.WriteFile("real/repo/a.txt", "a");
    dir_.WriteFile("real/repo/sub/b.txt", "b");
    // A second way into the tree: it serves as a root and inside absolute targets, so a target
    // spelled through a link must still count as inside.
    fs::create_directory_symlink("real/repo", base_ / "alias");
    // Each target is resolved from the link's own folder (repo_, or repo_/sub for "sub/up"). For
    // example, "up-back-in" climbs to real and comes back down to repo/a.txt.
    const std::pair<const char*, std::string> links[] = {
        {"in", "sub/b.txt"},
        {"chain", "in"},
        {"in-up", "sub/../a.txt"},
        {"sub/up", "../a.txt"},
        {"abs-in", (repo_ / "a.txt").string()},
        {"abs-root", repo_.string() + "/"},
        {"abs-alias", (base_ / "alias" / "a.txt").string()},
        {"abs-dotdot", (base_ / "outside/../real/repo/a.txt").string()},
        {"abs-via-link", (base_ / "alias/../../real/repo/sub/b.txt").string()},
        {"abs-out", (base_ / "outside" / "secret.txt").string()},
        {"etc", "/etc/passwd"},
        {"up-out", "../../outside/secret.txt"},
        {"up-back-in", "../repo/a.txt"},
        {"up-twice-back-in", "../../real/repo/sub/b.txt"},
        {"up-sideways-in", "../../outside/../real/repo/a.txt"},
        {"dir-in", "sub"},
        {"dir-out", "../../outside"},
        {"in-then-out", "dir-in/../../../outside/secret.txt"},
        {"loop1", "loop2"},
        {"loop2", "loop1"},
        {"broken", "nowhere"},
    };
    for (const auto& [name, target] : links) fs::create_symlink(target, repo_ / name);
    // Opening a named pipe for reading would wait for a writer without O_NONBLOCK.
    ASSERT_EQ(mkfifo((repo_ / "fifo").c_str(), 0644), 0);
  }

  testing::TempDir dir_;
  fs::path base_, repo_;
};

// Traced example: "in-then-out" enters sub through dir-in, then the three ".." steps go to repo,
// real and base. The walk then goes on outside the root, never meets the root again, and finds
// nothing.
TEST_F(SourceFolderTest, FollowsLinksOnlyInsideTheFolder) {
  const struct {
    const char* relative;
    const char* found;
  } cases[] = {
      {"a.txt", "a"},
      {"sub/b.txt", "b"},
      {"sub//b.txt", "b"},
      {"./sub/./b.txt", "b"},
      {"in", "b"},
      {"chain", "b"},
      {"in-up", "a"},
      {"sub/up", "a"},
      {"abs-in", "a"},
      {"abs-root/sub/b.txt", "b"},
      {"up-back-in", "a"},
      {"up-twice-back-in", "b"},
      {"up-sideways-in", "a"},
      {"dir-in/b.txt", "b"},
      // An absolute target counts in any spelling that leads inside.
      {"abs-alias", "a"},
      {"abs-dotdot", "a"},
      {"abs-via-link", "b"},
      {"abs-out", "(nothing)"},
      {"etc", "(nothing)"},
      {"up-out", "(nothing)"},
      {"dir-out/secret.txt", "(nothing)"},
      {"in-then-out", "(nothing)"},
      {"../outside/secret.txt", "(nothing)"},
      {"loop1", "(nothing)"},
      {"broken", "(nothing)"},
      {"missing.txt", "(nothing)"},
      {"sub", "(nothing)"},
      {"dir-in", "(nothing)"},
      {"a.txt/x", "(nothing)"},
      {"", "(nothing)"},
  };
  // Through the alias as well: where a target leads is what counts.
  for (const fs::path& root : {repo_, base_ / "alias"}) {
    // The same tree through both roots, since the constructor follows links when it opens the top
    // folder.
    const SourceFolder folder(root.string(), "");
    for (const auto& c : cases) {
      EXPECT_EQ(Found(folder, c.relative), c.found) << root << ": " << c.relative;
      // Every case that finds content begins with a letter, not "(", so this checks that Identify
      // finds a file exactly where OpenFile does.
      EXPECT_EQ(folder.Identify(c.relative).has_value(), c.found[0] != '(') << c.relative;
    }
    // Look refuses any path that holds a NUL, so the name is not cut short to "a.txt".
    EXPECT_EQ(Found(folder, std::string_view("a.txt\0x", 7)), "(nothing)");
  }
  // Identify judges the link's target: "in" has the identity of sub/b.txt.
  EXPECT_EQ(SourceFolder(repo_.string(), "").Identify("in"), RegularFileId((repo_ / "sub/b.txt").string()));
  // A root that cannot be opened leaves the folder empty: every lookup finds nothing.
  EXPECT_EQ(Found(SourceFolder((base_ / "none").string(), ""), "a.txt"), "(nothing)");
}

// One folder answers many lookups that share folders, in Git's order and out
// of it: each finds its own file, however much of the path before it shares.
TEST_F(SourceFolderTest, PathsSharingFoldersEachFindTheirOwnFile) {
  // The last path repeats the first. Each file holds its own path as content, so a lookup that
  // took a wrong folder kept open from before would return another path's text.
  const char* paths[] = {"n/a/b/f.txt", "n/a/b/g/f.txt", "n/a/bb/f.txt", "n/a/f.txt",
                         "n/b/f.txt",   "n/f.txt",       "n/b/a/f.txt", "n/a/b/f.txt"};
  for (const char* path : paths) dir_.WriteFile(std::string("real/repo/") + path, path);
  // The same relative path also exists under .git, so only the exclusion keeps it out.
  dir_.WriteFile("real/repo/.git/n/a/f.txt", "git");
  const SourceFolder folder(repo_.string(), (repo_ / ".git").string());
  for (int round = 0; round < 2; ++round) {
    for (const char* path : paths) {
      EXPECT_EQ(Found(folder, path), path);
      // "sub/../" enters sub and comes back to depth 0, so the rest of the path is walked from the
      // top again.
      EXPECT_EQ(Found(folder, std::string("sub/../") + path), path);
      EXPECT_EQ(Found(folder, std::string(".git/") + path), "(nothing)") << path;
      // The path goes on past a regular file, which is neither a folder nor a link, so nothing is
      // found.
      EXPECT_EQ(Found(folder, std::string(path) + "/x"), "(nothing)") << path;
    }
    // In reverse order, the folders kept open from one lookup meet the next path's folders in a
    // different order.
    std::reverse(std::begin(paths), std::end(paths));
  }
  EXPECT_EQ(Found(folder, "n/a/f.txt"), "n/a/f.txt");
  EXPECT_EQ(Found(folder, "dir-in/b.txt"), "b");
}

TEST_F(SourceFolderTest, KeepsTheGitDirectoryOut) {
  dir_.WriteFile("real/repo/.git/config", "config");
  dir_.WriteFile("real/repo/meta/git/HEAD", "head");
  // One relative link and one absolute link into .git, and one link into meta/git that passes
  // through sub.
  fs::create_symlink(".git/config", repo_ / "config-link");
  fs::create_symlink(repo_ / ".git/config", repo_ / "config-abs");
  fs::create_symlink("sub/../meta/git/HEAD", repo_ / "head-link");
  // Which Git directory holds each path's file; the top's ".git" is Git's
  // whichever is named.
  const struct {
    const char* relative;
    const char* held_by;
  } cases[] = {
      {".git/config", ".git"},     {"config-link", ".git"}, {"config-abs", ".git"},
      {"meta/git/HEAD", "git"},    {"head-link", "git"},    {"a.txt", ""},
  };
  // Without a Git directory named, they are files like any other; the second
  // name reaches the folder through the alias.
  for (const fs::path& git_dir : {fs::path(), repo_ / ".git", base_ / "alias/meta/git"}) {
    const SourceFolder folder(repo_.string(), git_dir.string());
    for (const auto& c : cases) {
      const bool held = !git_dir.empty() &&
                        (std::string_view(c.held_by) == ".git" || git_dir.filename() == c.held_by);
      EXPECT_EQ(Found(folder, c.relative) == "(nothing)", held) << git_dir << ": " << c.relative;
      EXPECT_EQ(folder.Identify(c.relative).has_value(), !held) << git_dir << ": " << c.relative;
    }
  }
}

TEST_F(SourceFolderTest, LeavesTheGivenFileOut) {
  const SourceFolder folder(repo_.string(), "");
  const std::optional<FileId> a = RegularFileId((repo_ / "a.txt").string());
  ASSERT_TRUE(a.has_value());
  // a.txt, and both links that lead to it, succeed with no handle rather than an error.
  for (const char* path : {"a.txt", "in-up", "abs-in"}) {
    auto file = folder.OpenFile(path, *a);
    ASSERT_TRUE(file.has_value()) << path;
    EXPECT_FALSE(file->has_value()) << path;
  }
  auto other = folder.OpenFile("sub/b.txt", *a);
  ASSERT_TRUE(other.has_value());
  EXPECT_TRUE(other->has_value());
}

TEST_F(SourceFolderTest, NamedPipesAndSocketsAreSkippedWithoutWaiting) {
  const fs::path socket_path = repo_ / "socket";
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // strcpy below needs the path and its terminating NUL to fit in sun_path.
  ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  dir_.WriteFile("real/repo/swapped.txt", "regular when looked up");
  ASSERT_EQ(mkfifo((base_ / "pipe").c_str(), 0644), 0);

  const auto answer = WithinSeconds(20, [&] {
    SourceFolder folder(repo_.string(), "");
    std::string seen = Found(folder, "fifo") + " " + Found(folder, "socket");
    // The file becomes a named pipe between the lookup and the open.
    folder.SetBeforeOpenForTesting([&](std::string_view relative) {
      // The metadata showed a regular file. The open is made without blocking, and the check on
      // the handle then sees the pipe and finds nothing.
      if (relative == "swapped.txt") fs::rename(base_ / "pipe", repo_ / "swapped.txt");
    });
    return seen + " " + Found(folder, "swapped.txt");
  });
  // Closed only after the lookups, so the socket stayed bound while they ran.
  close(listener);
  ASSERT_TRUE(answer.has_value()) << "an open waited for a writer";
  EXPECT_EQ(*answer, "(nothing) (nothing) (nothing)");
  struct stat info;
  // Without the swap, the third lookup would have read the file, so this shows the hook really
  // ran.
  ASSERT_EQ(lstat((repo_ / "swapped.txt").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the hook did not swap the file";
}

// A folder on the paths changes between two lookups: each lookup finds what
// stands at its path then, never a file of the folder that left, and every
// file that stood at its path all along.
TEST_F(SourceFolderTest, EachLookupSeesTheFoldersAsTheyStandThen) {
  const fs::path d = repo_ / "d";
  const fs::path git_dir = repo_ / ".git";
  // Swaps the two names in one step, so no lookup can see either path missing.
  const auto exchange = [](const fs::path& a, const fs::path& b) {
    ASSERT_EQ(renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE), 0)
        << a << " and " << b;
  };
  // Writes the folder's two later files, whatever it holds them as.
  const auto fill = [](const fs::path& folder, const std::string& tag) {
    fs::create_directories(folder / "e");
    for (const char* name : {"2.txt", "3.txt"}) std::ofstream(folder / "e" / name) << tag << name;
  };
  const struct {
    const char* shape;
    std::function<void()> change;
    const char* found;  // for d/e/2.txt and d/e/3.txt, before the file name
  } cases[] = {
      {"moved out, another moved in",
       [&] {
         fill(base_ / "away", "new ");
         exchange(d, base_ / "away");
         fill(base_ / "away", "left ");
       },
       "new "},
      {"moved into .git, another moved out",
       [&] {
         fill(git_dir / "d", "new ");
         exchange(d, git_dir / "d");
         fill(git_dir / "d", "left ");
       },
       "new "},
      {"moved into .git",
       [&] {
         fs::rename(d, git_dir / "d");
         fill(git_dir / "d", "left ");
       },
       "(nothing)"},
      {"made again in one step",
       [&] {
         fill(base_ / "again", "new ");
         exchange(d, base_ / "again");
         fs::remove_all(base_ / "again");
       },
       "new "},
      {"removed and made again",
       [&] {
         fs::remove_all(d);
         fill(d, "new ");
       },
       "new "},
  };
  // Every case starts from the same tree and the same empty .git.
  for (const auto& c : cases) {
    fs::remove_all(d);
    fs::remove_all(git_dir);
    fs::remove_all(base_ / "away");
    fs::remove_all(base_ / "again");
    fs::create_directories(git_dir);
    fill(d, "old ");
    dir_.WriteFile("real/repo/d/e/1.txt", "old 1.txt");
    dir_.WriteFile("real/repo/x.txt", "x");
    SourceFolder folder(repo_.string(), git_dir.string());
    folder.SetBeforeOpenForTesting([&](std::string_view relative) {
      // Runs after the lookup of d/e/1.txt has left d and d/e open, and before the next lookups
      // reach d.
      if (relative == "x.txt") c.change();
    });
    std::string seen;
    for (const char* path : {"d/e/1.txt", "x.txt", "d/e/2.txt", "d/e/3.txt"}) {
      seen += Found(folder, path) + "|";
    }
    const std::string found(c.found);
    const std::string expected = found == "(nothing)"
                                     ? "old 1.txt|x|(nothing)|(nothing)|"
                                     : "old 1.txt|x|" + found + "2.txt|" + found + "3.txt|";
    EXPECT_EQ(seen, expected) << c.shape;
    // Identify must also see d/e/3.txt as it stands now, not the file in the folder that left.
    EXPECT_EQ(folder.Identify("d/e/3.txt"), RegularFileId((d / "e/3.txt").string())) << c.shape;
  }
}

}  // namespace
}  // namespace quillmere
