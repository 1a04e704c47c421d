// create_zip writing its two files only where they belong: never through a
// committed link named manifest.txt, never into the repository's Git
// directory, and never the manifest over the archive by another spelling of
// its folder.
#include <errno.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "lib/package/create_zip.h"
#include "testing/deadline.h"
#include "testing/test_repo.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::WithinSeconds;

constexpr int kSeconds = 60;
constexpr char kSkip[] = "(skip) ";
const std::string kManifestLink =
    "manifest.txtの書き込みに失敗しました: Too many levels of symbolic links (os error 40)";

std::string ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every object below `top`, links not followed: kind, permissions, and bytes
// or link target.
std::map<std::string, std::string> Snapshot(const fs::path& top) {
  std::map<std::string, std::string> objects;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    const fs::file_status status = entry.symlink_status();
    std::string what = std::to_string(static_cast<int>(status.type())) + " " +
                       std::to_string(static_cast<int>(status.permissions())) + " ";
    if (fs::is_symlink(status)) what += fs::read_symlink(entry.path()).string();
    if (fs::is_regular_file(status)) what += ReadWhole(entry.path());
    objects[entry.path().lexically_relative(top).string()] = what;
  }
  return objects;
}

// The names that `after` added, removed or changed against `before`.
std::vector<std::string> Changes(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::vector<std::string> names;
  for (const auto& [name, what] : before) {
    const auto now = after.find(name);
    if (now == after.end()) {
      names.push_back("removed " + name);
    } else if (now->second != what) {
      names.push_back("changed " + name);
    }
  }
  for (const auto& [name, what] : after) {
    if (!before.contains(name)) names.push_back("added " + name);
  }
  return names;
}

// create_zip of HEAD in a child with a time limit, after `prepare` ran there
// (a text from it skips the call): the error text, "" on success,
// "(timed out)", or kSkip and the reason.
std::string Pack(const fs::path& repo, const std::string& output,
                 const std::function<std::string()>& prepare = {}) {
  const auto answer = WithinSeconds(kSeconds, [&] {
    if (prepare) {
      if (const std::string refused = prepare(); !refused.empty()) return kSkip + refused;
    }
    const auto result = create_zip("git", repo.string(), 0, output, {});
    return result ? std::string() : result.error();
  });
  return answer ? *answer : "(timed out)";
}

// The changes made the "packed" way come in HEAD itself, the "earlier" way
// in the commit before it.
const char* const kWhen[] = {"packed", "earlier"};

void CommitChanges(const testing::TestRepo& repo, std::string_view when,
                   const std::function<void()>& change) {
  repo.WriteFile("a.txt", "a");
  repo.Commit("base");
  change();
  if (when == "earlier") {
    repo.Commit("links");
    repo.WriteFile("b.txt", "b");
  }
  repo.Commit("packed");
}

TEST(CreateZipOutputsTest, ManifestIsNeverWrittenThroughACommittedLink) {
  const struct {
    const char* name;
    std::function<std::string(const fs::path& home)> target;
  } cases[] = {
      {"a file of the user's", [](auto& home) { return (home / "notes.txt").string(); }},
      {"a file not there yet", [](auto& home) { return (home / "later.txt").string(); }},
      {"Git's configuration", [](auto&) { return std::string(".git/config"); }},
      {"an existing hook", [](auto&) { return std::string(".git/hooks/pre-commit"); }},
      {"a hook not there yet", [](auto&) { return std::string(".git/hooks/post-commit"); }},
  };
  for (const char* when : kWhen) {
    for (const auto& c : cases) {
      const std::string name = std::string(c.name) + ", " + when;
      testing::TestRepo repo;
      testing::TempDir home;
      home.WriteFile("notes.txt", "the user's notes\n");
      CommitChanges(repo, when, [&] {
        fs::create_symlink(c.target(home.path()), repo.path() / "manifest.txt");
      });
      repo.WriteFile(".git/hooks/pre-commit", "#!/bin/sh\nexit 0\n");
      fs::permissions(repo.path() / ".git/hooks/pre-commit", fs::perms(0755));
      const auto git_before = Snapshot(repo.path() / ".git");
      const auto home_before = Snapshot(home.path());

      EXPECT_EQ(Pack(repo.path(), (repo.path() / "patch.zip").string()), kManifestLink) << name;
      EXPECT_EQ(Changes(git_before, Snapshot(repo.path() / ".git")), std::vector<std::string>{})
          << name;
      EXPECT_EQ(Changes(home_before, Snapshot(home.path())), std::vector<std::string>{}) << name;
      EXPECT_FALSE(fs::exists(fs::symlink_status(repo.path() / "patch.zip"))) << name;
      EXPECT_TRUE(fs::is_symlink(repo.path() / "manifest.txt")) << name;
    }
  }
}

TEST(CreateZipOutputsTest, NeitherFileIsWrittenIntoGitsFolder) {
  testing::TempDir home;
  for (const char* when : kWhen) {
    testing::TestRepo repo;
    const fs::path top = repo.path();
    const fs::path real_top = fs::canonical(top);
    CommitChanges(repo, when, [&] {
      fs::create_symlink(".git/hooks/pre-commit", top / "patch.zip");
      fs::create_symlink(".git/hooks/post-checkout", top / "new.zip");
      fs::create_symlink(".git/config", top / "other.zip");
      fs::create_directory(top / "sub");
      fs::create_symlink("../.git/hooks/pre-push", top / "sub/p.zip");
      fs::create_symlink(real_top / ".git/description", top / "absolute.zip");
      fs::create_directory_symlink(".git", top / "gitlink");
      fs::create_directory_symlink(".git/hooks", top / "hooklink");
    });
    repo.WriteFile(".git/hooks/pre-commit", "#!/bin/sh\nexit 0\n");
    fs::permissions(top / ".git/hooks/pre-commit", fs::perms(0755));
    // Typed by the user into Git's folder, the archive itself leading out.
    fs::create_symlink(home.path() / "away.zip", top / ".git/away.zip");
    const auto before = Snapshot(top / ".git");
    // Each case starts from this Git folder, whatever the one before did.
    testing::TempDir pristine;
    fs::copy(top / ".git", pristine.path() / "git",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);

    for (const fs::path& output :
         {top / "patch.zip", top / "new.zip", top / "other.zip", top / "sub/p.zip",
          top / "absolute.zip", top / "gitlink/p.zip", top / "gitlink/new/p.zip",
          top / "hooklink/pre-commit", top / ".git/p.zip", top / "sub/../.git/hooks/p.zip",
          top / ".git/away.zip"}) {
      const std::string name = output.string() + ", " + when;
      EXPECT_EQ(Pack(top, output.string()),
                "ZIPファイルの作成に失敗しました (" + output.string() +
                    "): the path leads into the repository's Git directory")
          << name;
      if (const auto changes = Changes(before, Snapshot(top / ".git")); !changes.empty()) {
        ADD_FAILURE() << name << ": " << ::testing::PrintToString(changes);
        fs::remove_all(top / ".git");
        fs::copy(pristine.path() / "git", top / ".git",
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
      }
      for (const fs::path& left :
           {top / "manifest.txt", top / "sub/manifest.txt", home.path() / "away.zip"}) {
        EXPECT_FALSE(fs::exists(left)) << name << ": " << left;
      }
      for (const fs::path& left :
           {top / "manifest.txt", top / "sub/manifest.txt", home.path() / "away.zip"}) {
        fs::remove(left);
      }
    }
  }
}

TEST(CreateZipOutputsTest, NeitherFileIsWrittenIntoTheSharedGitFolderOrOverALinkedTreesGitFile) {
  // A linked working tree: its Git directory lies inside the main one's, the
  // hooks and configuration it runs with are the main one's, and its top holds
  // a .git file that names its Git directory.
  testing::TestRepo repo;
  repo.WriteFile("a.txt", "a");
  repo.Commit("base");
  testing::TempDir trees;
  const fs::path tree = trees.path() / "linked";
  testing::Shell(repo.path(), "git worktree add -q --detach '" + tree.string() + "'");
  const fs::path main_git = fs::canonical(repo.path() / ".git");
  fs::create_symlink(main_git / "hooks/pre-commit", tree / "patch.zip");
  fs::create_symlink(".git", tree / "entry.zip");
  testing::Shell(tree, "git add -A && git commit -q -m links");
  const auto before = Snapshot(main_git);
  const std::string git_file = ReadWhole(tree / ".git");
  for (const fs::path& output : {tree / "patch.zip", tree / "entry.zip"}) {
    EXPECT_EQ(Pack(tree, output.string()),
              "ZIPファイルの作成に失敗しました (" + output.string() +
                  "): the path leads into the repository's Git directory")
        << output;
    EXPECT_EQ(Changes(before, Snapshot(main_git)), std::vector<std::string>{}) << output;
    EXPECT_EQ(ReadWhole(tree / ".git"), git_file) << output;
    EXPECT_FALSE(fs::exists(tree / "manifest.txt")) << output;
  }
}

TEST(CreateZipOutputsTest, ArchiveAndManifestAsOneFileByTwoSpellingsOfTheFolder) {
  testing::TestRepo repo;
  repo.WriteFile("a.txt", "a");
  repo.Commit("one");
  testing::TempDir out;
  // "bind" is a second spelling of "real", which no text of the two paths
  // shows; each link leads from one file of the call to the other.
  const struct {
    const char* name;
    const char* folder;
    const char* link;
    const char* target;
  } cases[] = {
      {"manifest leads to the archive", "one", "manifest.txt", "bind/p.zip"},
      {"archive leads to the manifest", "two", "p.zip", "bind/manifest.txt"},
  };
  for (const auto& c : cases) {
    const fs::path base = out.path() / c.folder;
    const fs::path real = base / "real";
    const fs::path bind = base / "bind";
    fs::create_directories(real);
    fs::create_directories(bind);
    fs::create_symlink(base / c.target, real / c.link);
    const std::string output = (real / "p.zip").string();
    const auto before = Snapshot(real);
    // The mount lives in the child's own namespace and ends with it.
    const std::string answer = Pack(repo.path(), output, [&]() -> std::string {
      if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + strerror(errno);
      if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("mount --make-rprivate /: ") + strerror(errno);
      }
      if (mount(real.c_str(), bind.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        return std::string("mount --bind: ") + strerror(errno);
      }
      return {};
    });
    if (answer.starts_with(kSkip)) GTEST_SKIP() << "no bind mount here: " << answer;
    EXPECT_EQ(answer, "出力先がmanifest.txtと同じファイルです: " + output) << c.name;
    // Refused before anything was written.
    EXPECT_EQ(Changes(before, Snapshot(real)), std::vector<std::string>{}) << c.name;
  }
}

}  // namespace
}  // namespace quillmere
