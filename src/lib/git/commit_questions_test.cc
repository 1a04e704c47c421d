/*
 * Checks that ask_commit_questions gives the same answers as the three queries asked one by one.
 * It does this from a subfolder of a real repository at two offsets. It also checks, with a fake
 * Git that fails every run, that each query still runs and keeps its own error text rather than
 * another's.
 */
#include "lib/git/commit_questions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "lib/git/fake_program.h"
#include "testing/test_repo.h"

namespace quillmere {
namespace {

using testing::TempDir;
using testing::TestRepo;
using testing::WriteProgram;

TEST(CommitQuestionsTest, TheAnswersOfTheQueriesAskedAlone) {
  TestRepo repo;
  repo.WriteFile("a.txt", "a");
  repo.WriteFile("sub/b.txt", "b");
  repo.Commit("first");
  repo.WriteFile("sub/b.txt", "b2");
  repo.Commit("second");
  const std::string sub = (repo.path() / "sub").string();
  // Offsets 0 and 1 name the second and the first commit made here.
  for (const std::uint32_t offset : {0u, 1u}) {
    const CommitAnswers answers = ask_commit_questions("git", sub, offset);
    const auto commit = get_commit_info("git", sub, offset);
    const auto changed = get_changed_paths("git", sub, offset);
    const auto work_tree = get_work_tree("git", sub);
    ASSERT_TRUE(answers.commit.has_value() && commit.has_value()) << offset;
    EXPECT_EQ(answers.commit->hash, commit->hash) << offset;
    EXPECT_EQ(answers.commit->message, commit->message) << offset;
    ASSERT_TRUE(answers.changed.has_value() && changed.has_value()) << offset;
    ASSERT_EQ(answers.changed->size(), changed->size()) << offset;
    // Compared in order, since the order of the changed paths is part of the answer.
    for (size_t i = 0; i < changed->size(); ++i) {
      EXPECT_EQ((*answers.changed)[i].printed, (*changed)[i].printed) << offset;
      EXPECT_EQ((*answers.changed)[i].name, (*changed)[i].name) << offset;
    }
    ASSERT_TRUE(answers.work_tree.has_value() && work_tree.has_value()) << offset;
    EXPECT_EQ(answers.work_tree->top_level, work_tree->top_level) << offset;
    EXPECT_EQ(answers.work_tree->git_dir, work_tree->git_dir) << offset;
  }
}

TEST(CommitQuestionsTest, EveryQueryRunsAndKeepsItsOwnError) {
  TempDir dir, work;
  // The fake Git appends its arguments to this file on every run, so the test can tell that all
  // three queries ran.
  const std::string runs = (dir.path() / "runs").string();
  // Fails each question with a text of its own, the commit's at once.
  const std::string git = WriteProgram(dir, "git",
                                       "echo \"$*\" >> '" + runs +
                                           "'\n"
                                           "case \"$*\" in\n"
                                           "  *' log '*) echo 'fatal: log' >&2 ;;\n"
                                           "  *' show '*) echo 'fatal: show' >&2 ;;\n"
                                           "  rev-parse*) echo 'fatal: rev-parse' >&2 ;;\n"
                                           "esac\nexit 128");
  // The folder is not a repository, but that does not matter: the fake fails whatever it is given.
  const CommitAnswers answers = ask_commit_questions(git, work.path().string(), 3);
  // Each error is the fake's own standard error text behind the common prefix. This proves that no
  // answer took the error of another query.
  EXPECT_EQ(answers.commit, std::unexpected("Gitエラー: fatal: log\n"));
  EXPECT_EQ(answers.changed.error(), "Gitエラー: fatal: show\n");
  EXPECT_EQ(answers.work_tree.error(), "Gitエラー: fatal: rev-parse\n");
  std::istringstream printed(dir.ReadFile("runs"));
  std::vector<std::string> lines;
  // Only the first 40 characters are kept, and the lines are sorted because the runs can append in
  // any order.
  for (std::string line; std::getline(printed, line);) lines.push_back(line.substr(0, 40));
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"-c core.quotePath=false -c log.showSigna",
                                             "-c log.showSignature=false -c i18n.logOu",
                                             "rev-parse --show-toplevel --absolute-git"}));
}

}  // namespace
}  // namespace quillmere
