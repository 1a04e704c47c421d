// create_zip reading the changed files from the right place: the top of the
// working tree, never Git's own folder, links judged by where they lead.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "lib/package/create_zip.h"
#include "lib/package/zip_check.h"
#include "testing/deadline.h"
#include "testing/test_repo.h"
#include "testing/while_opening.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::ListArchive;
using testing::ListedEntry;
using testing::Shell;
using testing::WhileOpening;
using testing::WithinSeconds;

constexpr int kSeconds = 60;

// create_zip of HEAD in a child with a time limit: its error text, "" on
// success, or "(timed out)".
std::string Pack(const fs::path& repo, const std::string& output,
                 const std::vector<std::string>& patterns = {}) {
  const auto answer = WithinSeconds(kSeconds, [&] {
    const auto result = create_zip("git", repo.string(), 0, output, patterns);
    return result ? std::string() : result.error();
  });
  return answer ? *answer : "(timed out)";
}

std::vector<std::string> Names(const std::vector<ListedEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

// Entry name and content, in the archive's order.
std::vector<std::pair<std::string, std::string>> Contents(const std::vector<ListedEntry>& entries) {
  std::vector<std::pair<std::string, std::string>> contents;
  for (const auto& entry : entries) contents.emplace_back(entry.name, entry.content);
  return contents;
}

std::string ReadWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The name of the first entry that holds any line of `secret`, or "".
std::string EntryHolding(const std::vector<ListedEntry>& entries, const std::string& secret) {
  std::istringstream lines(secret);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 8) continue;  // too short to tell a leak from chance
    for (const auto& entry : entries) {
      if (entry.content.find(line) != std::string::npos) return entry.name + " holds " + line;
    }
  }
  return "";
}

// Whether the process `pid` is blocked in an open, from the system call that
// /proc shows it in: "running" or another call once the open has returned.
bool BlockedInOpen(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  return (in >> number) && number == SYS_openat;
}

class CreateZipSourcesTest : public ::testing::Test {
 protected:
  std::string Out(const std::string& relative) const { return (out_.path() / relative).string(); }

  testing::TestRepo repo_;
  testing::TempDir out_;
};

TEST_F(CreateZipSourcesTest, LinksIntoTheGitDirectoryAreLeftOut) {
  repo_.WriteFile("a.txt", "a");
  repo_.Commit("first");
  const std::string object = ".git/objects/" + repo_.Git("rev-parse HEAD:a.txt").substr(0, 2) +
                             "/" + repo_.Git("rev-parse HEAD:a.txt").substr(2, 38);
  repo_.WriteFile(".git/hooks/post-commit", "#!/bin/sh\necho private hook\n");
  repo_.Git("config remote.origin.url https://user:token-1234567890@example.invalid/r.git");
  const fs::path real = fs::canonical(repo_.path());
  const std::pair<std::string, std::string> links[] = {
      {"notes.txt", ".git/config"},
      {"hook", ".git/HEAD"},
      {"hooks-link", ".git/hooks/post-commit"},
      {"object-link", object},
      {"sub/up", "../.git/config"},
      {"spelled", "./.git/../.git//config"},
      {"folder-link", ".git"},
      {"absolute", (real / ".git/config").string()},
  };
  for (const auto& [name, target] : links) {
    fs::create_directories((repo_.path() / name).parent_path());
    fs::create_symlink(target, repo_.path() / name);
  }
  repo_.WriteFile("b.txt", "b");
  repo_.Commit("links");
  ASSERT_EQ(Pack(repo_.path(), Out("p.zip")), "");
  const auto entries = ListArchive(Out("p.zip"));
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"b.txt", "readme.txt"}));
  EXPECT_EQ(EntryHolding(entries, ReadWhole(repo_.path() / ".git/config")), "");
  EXPECT_EQ(EntryHolding(entries, ReadWhole(repo_.path() / ".git/HEAD")), "");
  EXPECT_EQ(ReadWhole(Out("manifest.txt")).find("notes.txt"), std::string::npos);
}

TEST_F(CreateZipSourcesTest, GitDirectoryNamedByAGitFileIsLeftOut) {
  // A working tree whose .git is a file naming a folder inside the tree.
  const fs::path tree = out_.path() / "tree";
  fs::create_directories(tree / "meta");
  Shell(out_.path(),
        "git init -q -b main --separate-git-dir=\"$PWD/tree/meta/git\" tree && cd tree && "
        "git config user.name T && git config user.email t@example.invalid && "
        "printf a > a.txt && ln -s meta/git/config notes.txt && "
        "ln -s meta/git/HEAD head && git add -A && git commit -q -m tree");
  ASSERT_TRUE(fs::is_regular_file(tree / ".git"));
  ASSERT_NE(Shell(tree, "git show --name-only --pretty=").find("meta/git/config"),
            std::string::npos)
      << "the fixture committed none of Git's own files";
  ASSERT_EQ(Pack(tree, Out("p.zip")), "");
  const auto entries = ListArchive(Out("p.zip"));
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"a.txt", "readme.txt"}));
  EXPECT_EQ(EntryHolding(entries, ReadWhole(tree / "meta/git/config")), "");
  EXPECT_EQ(EntryHolding(entries, ReadWhole(tree / "meta/git/HEAD")), "");
}

TEST_F(CreateZipSourcesTest, AbsoluteLinksInAnySpellingOfTheRepositoryArePacked) {
  testing::TempDir elsewhere;
  const fs::path real = fs::canonical(repo_.path());
  const fs::path base = fs::canonical(elsewhere.path());
  ASSERT_EQ(real.parent_path(), base.parent_path()) << "both should lie in the same folder";
  fs::create_directory_symlink(real, base / "alias");
  fs::create_directories(base / "deep/er");
  fs::create_directory_symlink(base / "deep/er", base / "jump");
  const std::string name = real.filename().string();
  // Where "jump/../../<name>" really leads: a decoy outside, though the same
  // text read without the link would name the repository.
  elsewhere.WriteFile(name + "/src/a.c", "decoy outside");
  repo_.WriteFile("src/a.c", "inside");
  const std::pair<std::string, std::string> links[] = {
      {"alias-link", (base / "alias/src/a.c").string()},
      {"dotdot-link", (base / ".." / name / "src/a.c").string()},
      {"jump-link", (base / "jump/../../.." / name / "src/a.c").string()},
      {"alias-dotdot-link", (base / "alias/src/../src/a.c").string()},
      {"decoy-link", (base / "jump/../.." / name / "src/a.c").string()},
      {"relative-round", "../" + name + "/src/a.c"},
  };
  for (const auto& [link, target] : links) fs::create_symlink(target, repo_.path() / link);
  repo_.Commit("links");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"alias-dotdot-link", "inside"}, {"alias-link", "inside"}, {"dotdot-link", "inside"},
      {"jump-link", "inside"},         {"relative-round", "inside"}, {"src/a.c", "inside"}};
  // Given by its real path and through the link to its folder.
  for (const fs::path& given : {real, base / "alias"}) {
    ASSERT_EQ(Pack(given, Out("p.zip")), "") << given;
    auto contents = Contents(ListArchive(Out("p.zip")));
    ASSERT_FALSE(contents.empty());
    EXPECT_EQ(contents.back().first, "readme.txt");
    contents.pop_back();
    EXPECT_EQ(contents, expected) << given;
  }
}

TEST_F(CreateZipSourcesTest, SubfolderGivenAsTheRepositoryReadsFromTheTop) {
  repo_.WriteFile("pyproject.toml", "top v1");
  repo_.WriteFile("examples/tutorial/pyproject.toml", "tutorial's own");
  repo_.WriteFile("examples/tutorial/main.py", "print()");
  repo_.Commit("first");
  repo_.WriteFile("pyproject.toml", "top v2");
  repo_.WriteFile("docs/guide.md", "guide");
  repo_.WriteFile("examples/tutorial/main.py", "print(2)");
  fs::create_symlink("pyproject.toml", repo_.path() / "link.toml");
  repo_.Commit("second");
  const fs::path sub = repo_.path() / "examples/tutorial";

  ASSERT_EQ(Pack(sub, Out("p.zip"), {"GUIDE"}), "");
  auto contents = Contents(ListArchive(Out("p.zip")));
  ASSERT_EQ(contents.size(), 4u);
  EXPECT_NE(contents.back().second.find("Files  : 3\n"), std::string::npos);
  EXPECT_NE(contents.back().second.find("Exclude: GUIDE\n"), std::string::npos);
  contents.pop_back();
  EXPECT_EQ(contents, (std::vector<std::pair<std::string, std::string>>{
                          {"examples/tutorial/main.py", "print(2)"},
                          {"link.toml", "top v2"},
                          {"pyproject.toml", "top v2"},
                      }));
  // The output rule looks at the same files: the top-level file is kept.
  const std::string over = (repo_.path() / "pyproject.toml").string();
  EXPECT_EQ(Pack(sub, over), "出力先が梱包するファイルと同じです: " + over);
  EXPECT_EQ(repo_.ReadFile("pyproject.toml"), "top v2");
}

TEST_F(CreateZipSourcesTest, FolderWithoutAWorkingTreeIsRefusedBeforeAnythingIsWritten) {
  repo_.WriteFile("config", "the working copy's config");
  repo_.Commit("config");
  Shell(out_.path(), "git clone -q --bare '" + repo_.path().string() + "' bare.git");
  const std::string refusal = "Gitエラー: fatal: this operation must be run in a work tree\n";
  for (const fs::path& given :
       {repo_.path() / ".git", repo_.path() / ".git/hooks", out_.path() / "bare.git"}) {
    EXPECT_EQ(Pack(given, Out("new/p.zip")), refusal) << given;
    EXPECT_FALSE(fs::exists(Out("new"))) << given;
  }
}

TEST_F(CreateZipSourcesTest, NamedPipeAtAChangedPathIsNotOpened) {
  repo_.WriteFile("pipe", "a file when committed");
  repo_.WriteFile("b.txt", "b");
  fs::create_symlink("pipe", repo_.path() / "pipe-link");
  repo_.Commit("files");
  if (!std::ifstream("/proc/self/syscall")) GTEST_SKIP() << "/proc shows no process's system call";
  const fs::path pipe = repo_.path() / "pipe";
  fs::remove(pipe);
  ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
  // A writer waits in its open until some reader opens the pipe.
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    open(pipe.c_str(), O_WRONLY);
    pause();
    _exit(0);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kSeconds);
  while (!BlockedInOpen(writer) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const bool waited_before = BlockedInOpen(writer);
  // The second call finds the archive there and looks at every path first.
  const std::string first = waited_before ? Pack(repo_.path(), Out("p.zip")) : "";
  const std::string second = waited_before ? Pack(repo_.path(), Out("p.zip")) : "";
  const bool waits_after = BlockedInOpen(writer);
  kill(writer, SIGKILL);
  ASSERT_EQ(waitpid(writer, nullptr, 0), writer);
  ASSERT_TRUE(waited_before) << "the writer never came to wait on the pipe";
  EXPECT_EQ(first, "");
  EXPECT_EQ(second, "");
  EXPECT_TRUE(waits_after) << "the call opened the pipe and let the writer go";
  EXPECT_EQ(Names(ListArchive(Out("p.zip"))), (std::vector<std::string>{"b.txt", "readme.txt"}));
}

// A folder on the changed paths changes while the files are read: each file
// is read as its path stands when it is looked up, never from the folder that
// left, and none that stood at its path all along is missing.
TEST_F(CreateZipSourcesTest, FolderChangedWhileTheFilesAreReadIsReadAsItStands) {
  const fs::path e = repo_.path() / "d/e";
  const fs::path git_e = repo_.path() / ".git/e";
  const fs::path away = out_.path() / "away";
  const auto fill = [](const fs::path& folder, const std::string& tag) {
    fs::create_directories(folder);
    for (const char* name : {"2.txt", "3.txt"}) std::ofstream(folder / name) << tag << name;
  };
  const auto exchange = [](const fs::path& a, const fs::path& b) {
    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) _exit(3);
  };
  const struct {
    const char* shape;
    std::function<void()> change;
    const char* found;  // in d/e/2.txt and d/e/3.txt, before the name
  } cases[] = {
      {"moved out, another moved in",
       [&] {
         fill(away, "new ");
         exchange(e, away);
         fill(away, "left ");
       },
       "new "},
      {"moved into .git",
       [&] {
         fs::rename(e, git_e);
         fill(git_e, "left ");
       },
       nullptr},
      {"made again in one step",
       [&] {
         fill(away, "new ");
         exchange(e, away);
         fs::remove_all(away);
       },
       "new "},
  };
  fill(e, "old ");
  repo_.WriteFile("d/e/1.txt", "old 1.txt");
  repo_.Commit("files");
  for (const auto& c : cases) {
    fs::remove_all(e);
    fs::remove_all(git_e);
    fs::remove_all(away);
    fill(e, "old ");
    repo_.WriteFile("d/e/1.txt", "old 1.txt");
    // The reader opens d/e/1.txt from the folder as it was; the change comes then.
    const auto answer = WithinSeconds(kSeconds, [&] {
      const WhileOpening hold(e / "1.txt", c.change);
      if (!hold.failure().empty()) return "(skip) " + hold.failure();
      const auto result = create_zip("git", repo_.path().string(), 0, Out("p.zip"), {});
      if (!hold.ran()) return std::string("(the change never ran)");
      return result ? std::string() : result.error();
    });
    ASSERT_TRUE(answer.has_value()) << c.shape;
    if (answer->starts_with("(skip) ")) {
      GTEST_SKIP() << "no change can be timed to an open here: " << answer->substr(7);
    }
    ASSERT_EQ(*answer, "") << c.shape;
    auto contents = Contents(ListArchive(Out("p.zip")));
    ASSERT_FALSE(contents.empty()) << c.shape;
    contents.pop_back();  // readme.txt
    std::vector<std::pair<std::string, std::string>> expected = {{"d/e/1.txt", "old 1.txt"}};
    if (c.found) {
      for (const char* name : {"2.txt", "3.txt"}) {
        expected.emplace_back(std::string("d/e/") + name, c.found + std::string(name));
      }
    }
    EXPECT_EQ(contents, expected) << c.shape;
  }
}

// In a linked working tree, or one whose Git directory lies elsewhere, the
// top's ".git" is a file naming that folder: Git's all the same.
TEST_F(CreateZipSourcesTest, LinksToGitsEntryAtTheTopAreLeftOut) {
  repo_.WriteFile("a.txt", "a");
  repo_.Commit("first");
  repo_.Git("worktree add -q '" + (out_.path() / "linked").string() + "'");
  Shell(out_.path(),
        "git init -q -b main --separate-git-dir=\"$PWD/elsewhere.git\" separate && "
        "cd separate && printf a > a.txt && git add a.txt && "
        "git -c user.name=T -c user.email=t@example.invalid commit -q -m first");
  for (const char* tree : {"linked", "separate"}) {
    const fs::path top = fs::canonical(out_.path() / tree);
    ASSERT_TRUE(fs::is_regular_file(top / ".git")) << tree;
    const std::pair<std::string, std::string> links[] = {
        {"w3", ".git"},        {"w4", "./.git"},
        {"sub/w5", "../.git"}, {"w6", (top / ".git").string()},
        {"w7", "sub/../.git"},
    };
    for (const auto& [name, target] : links) {
      fs::create_directories((top / name).parent_path());
      fs::create_symlink(target, top / name);
    }
    std::ofstream(top / "b.txt") << "b";
    Shell(top, "git add -A && git -c user.name=T -c user.email=t@example.invalid commit -qm links");
    ASSERT_EQ(Pack(top, Out("p.zip")), "") << tree;
    const auto entries = ListArchive(Out("p.zip"));
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"b.txt", "readme.txt"})) << tree;
    EXPECT_EQ(EntryHolding(entries, ReadWhole(top / ".git")), "") << tree;
  }
}

}  // namespace
}  // namespace quillmere
