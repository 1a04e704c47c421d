// create_zip's questions to Git: how many runs it takes, and the shown list
// of changed files and the package under a user's own Git settings (in the
// user's config file or the repository's), which both name the files the
// commit changed, read from the top of the working tree.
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
  const auto answer = WithinSeconds(kSeconds, [&] {
    const auto packed = create_zip("git", folder.string(), commit.offset, archive, {});
    return packed ? std::string() : packed.error();
  });
  ASSERT_EQ(answer, "") << label;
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

TEST(CreateZipGitTest, ThreeRunsOfGitForACommit) {
  TestRepo repo;
  repo.WriteFile("a.txt", "a");
  repo.Commit("one");
  TempDir dir, out;
  const std::string runs = (dir.path() / "runs").string();
  const std::string git = testing::WriteProgram(
      dir, "git",
      "echo \"$*\" >> '" + runs + "'\nexec '" + FindProgram("git").value() + "' \"$@\"");
  const auto answer = WithinSeconds(kSeconds, [&] {
    const auto packed =
        create_zip(git, repo.path().string(), 0, (out.path() / "p.zip").string(), {});
    return packed ? std::string() : packed.error();
  });
  ASSERT_EQ(answer, "");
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
                "rev-parse --show-toplevel --absolute-git-dir",
            }));
}

}  // namespace
}  // namespace quillmere
