// create_zip's questions to Git: the runs it takes and whose error comes
// first, and the shown list of changed files and the package under a user's
// own Git settings (in the user's config file or the repository's), which
// both name the files the commit changed, read from the top of the working
// tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>

#include "lib/git/fake_program.h"
#include "lib/git/program_search.h"
#include "lib/git/queries.h"
#include "lib/package/archive_texts.h"
#include "lib/package/create_zip.h"
#include "lib/package/zip_check.h"
#include "testing/deadline.h"
#include "testing/test_repo.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::ListArchive;
using testing::ListedEntry;
using testing::ScopedVariable;
using testing::Shell;
using testing::TempDir;
using testing::TestRepo;
using testing::WithinSeconds;

constexpr int kSeconds = 60;

// What Git prints for the two questions about HEAD~0 and HEAD~1 in `folder`,
// as the user's settings make it print.
std::string PlainGitOutput(const fs::path& folder) {
  std::string printed;
  for (const char* commit : {"HEAD", "HEAD~1"}) {
    printed += Shell(folder, std::string("git log --format=%H%n%s -1 ") + commit +
                                 " && git show --name-only --pretty= " + commit);
  }
  return printed;
}

// create_zip of HEAD~`offset` of `folder` in a child with a time limit: its
// error text, "" on success, or "(timed out)".
std::string Pack(const std::string& git, const fs::path& folder, std::uint32_t offset,
                 const std::string& output) {
  const auto answer = WithinSeconds(kSeconds, [&] {
    const auto packed = create_zip(git, folder.string(), offset, output, {});
    return packed ? std::string() : packed.error();
  });
  return answer ? *answer : "(timed out)";
}

// A program in `dir` that runs the shell lines `first`, then Git with the
// same arguments.
std::string GitAfter(const TempDir& dir, const std::string& first) {
  return testing::WriteProgram(dir, "git",
                               first + "\nexec '" + FindProgram("git").value() + "' \"$@\"");
}

// One commit as the user sees it: its subject and the paths it changed.
struct Commit {
  std::uint32_t offset;
  std::string subject;
  std::vector<std::string> paths;
};

// The shown list, the archive's entries with the working copy's bytes,
// readme.txt and manifest.txt for `commit`, given `folder` of `repo`.
void ExpectListedAndPacked(const TestRepo& repo, const fs::path& folder, const Commit& commit,
                           const TempDir& out, const std::string& label) {
  const auto listed = get_changed_files("git", folder.string(), commit.offset);
  ASSERT_TRUE(listed.has_value()) << label << ": " << listed.error();
  EXPECT_EQ(listed->files, commit.paths) << label;

  const std::string archive = (out.path() / "p.zip").string();
  ASSERT_EQ(Pack("git", folder, commit.offset, archive), "") << label;
  std::vector<ListedEntry> entries = ListArchive(archive);
  ASSERT_EQ(entries.size(), commit.paths.size() + 1) << label;
  for (size_t i = 0; i < commit.paths.size(); ++i) {
    EXPECT_EQ(entries[i].name, commit.paths[i]) << label;
    EXPECT_EQ(entries[i].content, repo.ReadFile(commit.paths[i])) << label;
  }
  const CommitInfo info{
      .hash = Shell(repo.path(),
                    "git rev-parse HEAD~" + std::to_string(commit.offset) + " | tr -d '\\n'"),
      .message = commit.subject};
  const std::string& readme = entries.back().content;
  std::smatch date;
  ASSERT_TRUE(std::regex_search(readme, date, std::regex("\nDate   : ([-0-9: ]{19})\n")))
      << label << ": " << readme;
  EXPECT_EQ(readme, build_readme_text(info, date[1], {}, commit.paths)) << label;
  EXPECT_EQ(out.ReadFile("manifest.txt"), build_manifest_text(info, commit.paths)) << label;
}

TEST(CreateZipGitTest, UsersSettingsChangeNeitherTheListNorThePackage) {
  TestRepo repo;
  repo.WriteFile("README.md", "the top-level readme");
  repo.WriteFile("src/README.md", "v1");
  repo.Commit("first");
  repo.WriteFile("src/README.md", "the folder's own readme, v2");
  repo.Commit("second: café");
  TempDir home, out;
  const std::string user_config = (home.path() / ".gitconfig").string();
  home.WriteFile(".gitconfig", "");
  const ScopedVariable global("GIT_CONFIG_GLOBAL", user_config);
  // Given a subfolder, as a user may pick the folder they work in.
  const fs::path sub = repo.path() / "src";
  const std::string plain = PlainGitOutput(sub);

  const Commit commits[] = {
      {0, "second: café", {"src/README.md"}},
      {1, "first", {"README.md", "src/README.md"}},  // the first commit: every file
  };
  const struct {
    const char* key;
    const char* value;
  } settings[] = {
      {"diff.relative", "true"},  // paths relative to the given folder
      {"log.showRoot", "false"},  // no paths for a first commit
      {"i18n.logOutputEncoding", "ISO-8859-1"},
  };
  for (const Commit& commit : commits) {
    ExpectListedAndPacked(repo, sub, commit, out,
                          "no setting, HEAD~" + std::to_string(commit.offset));
  }
  for (const auto& setting : settings) {
    for (const bool in_repository : {false, true}) {
      const std::string where = in_repository ? "" : "--file '" + user_config + "' ";
      const std::string name =
          std::string(setting.key) + (in_repository ? " (repository)" : " (user)");
      repo.Git("config " + where + setting.key + " " + setting.value);
      EXPECT_NE(PlainGitOutput(sub), plain)
          << name << ": Git printed the same; the case shows nothing";
      for (const Commit& commit : commits) {
        ExpectListedAndPacked(repo, sub, commit, out,
                              name + ", HEAD~" + std::to_string(commit.offset));
      }
      repo.Git("config " + where + "--unset " + setting.key);
    }
  }
}

TEST(CreateZipGitTest, ThreeRunsOfGitForACommitAndTheFirstErrorInTheirOrder) {
  TestRepo repo;
  repo.WriteFile("a.txt", "a");
  repo.Commit("one");
  TempDir dir, out;
  // Notes each run; fails the questions named in the file "failing", each
  // with a text of its own.
  const std::string runs = (dir.path() / "runs").string();
  const std::string failing = (dir.path() / "failing").string();
  const std::string git = GitAfter(
      dir, "echo \"$*\" >> '" + runs + "'\n" +
               "for question in log show rev-parse; do case \" $* \" in *\" $question \"*)\n"
               "  grep -qx $question '" +
               failing +
               "' && { echo \"fatal: $question\" >&2; exit 128; }\n"
               "esac; done");
  const std::string output = (out.path() / "new/p.zip").string();

  dir.WriteFile("failing", "");
  ASSERT_EQ(Pack(git, repo.path(), 0, output), "");
  std::vector<std::string> lines;
  std::istringstream printed(dir.ReadFile("runs"));
  for (std::string line; std::getline(printed, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "-c core.quotePath=false -c log.showSignature=false -c diff.relative=false -c "
                "log.showRoot=true show --name-only --pretty= HEAD~0",
                "-c log.showSignature=false -c i18n.logOutputEncoding=UTF-8 log "
                "--format=%H%n%s -1 HEAD~0",
                "rev-parse --show-toplevel --absolute-git-dir --path-format=absolute --git-common-dir",
            }));

  fs::remove_all(out.path() / "new");
  const struct {
    const char* failing;
    const char* answer;
  } cases[] = {
      {"log\nshow\nrev-parse\n", "Gitエラー: fatal: log\n"},
      {"show\nrev-parse\n", "Gitエラー: fatal: show\n"},
      {"rev-parse\n", "Gitエラー: fatal: rev-parse\n"},
      {"rev-parse\nlog\n", "Gitエラー: fatal: log\n"},
  };
  for (const auto& c : cases) {
    dir.WriteFile("failing", c.failing);
    EXPECT_EQ(Pack(git, repo.path(), 0, output), c.answer) << c.failing;
    EXPECT_FALSE(fs::exists(out.path() / "new")) << c.failing;
  }
}

}  // namespace
}  // namespace quillmere
