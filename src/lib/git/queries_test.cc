/*
 * Checks the Git queries against real repositories built by the test fixtures and against fake
 * programs that print fixed output. The real runs compare each answer with what Git itself prints.
 * The fake runs pin down decoding, line splitting, trimming and the exact arguments passed, which
 * the fakes write to a file joined by '|'. Error cases compare whole texts, Git's final line break
 * included. The get_work_tree tests compare its answers with the separate questions and count how
 * many times Git ran.
 */
#include "lib/git/queries.h"

#include <gtest/gtest.h>

#include "lib/git/fake_program.h"
#include "lib/git/program_search.h"
#include "testing/test_repo.h"

namespace quillmere {
namespace {

using testing::Shell;
using testing::TempDir;
using testing::TestRepo;
using testing::WriteProgram;

// The full path of the installed git, so that the cleaning test can wrap a real path in quotes.
// value() throws when no git is found, which fails the test instead of running it with an empty
// path.
std::string RealGit() { return FindProgram("git").value(); }

// repo.Git output ends in a line break while the queries give ids without one. Only a single final
// '\n' is removed: "abc\n" becomes "abc", and "abc" or "" stay as they are.
std::string StripNewline(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// A bare name is run through the program search. The version has no final '\n' because standard
// output is trimmed.
TEST(ValidateGitTest, RealGitIsValidWithTrimmedVersion) {
  const auto validation = validate_git("git");
  ASSERT_TRUE(validation.has_value()) << validation.error();
  EXPECT_TRUE(validation->valid);
  EXPECT_TRUE(validation->version.starts_with("git version ")) << validation->version;
  EXPECT_NE(validation->version.back(), '\n');
}

// Leading blanks, double quotes and a trailing tab are removed by clean_path before Git starts. A
// valid answer shows that the cleaned path was the one run.
TEST(ValidateGitTest, QuotesAndBlanksAroundThePathAreCleaned) {
  const auto validation = validate_git("  \"" + RealGit() + "\" \t");
  ASSERT_TRUE(validation.has_value()) << validation.error();
  EXPECT_TRUE(validation->valid);
}

// The fake prints blanks, CR LF, an ideographic space (U+3000) and blank lines around "v9", and
// noise on standard error. Trimming removes all of that, Unicode spaces included, and standard
// error plays no part in the answer.
TEST(ValidateGitTest, AnyProgramAnsweringZeroIsValid) {
  TempDir dir;
  const auto validation =
      validate_git(WriteProgram(dir, "git", R"(printf ' \r\n\343\200\200 v9 \n\n'; echo noise >&2)"));
  ASSERT_TRUE(validation.has_value()) << validation.error();
  EXPECT_TRUE(validation->valid);
  EXPECT_EQ(validation->version, "v9");
}

// A version is printed but the exit code is 1, so the answer is not valid and the version is
// empty. Nothing else counts.
TEST(ValidateGitTest, NonZeroExitIsNotValidNotAnError) {
  TempDir dir;
  const auto validation = validate_git(WriteProgram(dir, "git", "echo 'git version 1'; exit 1"));
  ASSERT_TRUE(validation.has_value()) << validation.error();
  EXPECT_FALSE(validation->valid);
  EXPECT_EQ(validation->version, "");
}

// Each message names the path after cleaning: single quotes and blanks are stripped, empty quotes
// leave "", and a path ending in '/' has no file name to run.
TEST(ValidateGitTest, StartFailuresNameTheCleanedPath) {
  const std::pair<std::string, std::string> cases[] = {
      {" 'no-such-git-program' ", "Git実行エラー (no-such-git-program): program not found"},
      {"\"/no/such/git\"",
       "Git実行エラー (/no/such/git): No such file or directory (os error 2)"},
      {"  \"\"  ", "Git実行エラー (): program path has no file name"},
      {"/usr/bin/", "Git実行エラー (/usr/bin/): program path has no file name"},
  };
  // Every case must fail to start, and its whole message is compared.
  for (const auto& [git, message] : cases) {
    const auto validation = validate_git(git);
    ASSERT_FALSE(validation.has_value()) << git;
    EXPECT_EQ(validation.error(), message) << git;
  }
}

// True for the working tree, for the same path given in quotes and blanks, and for the .git folder
// itself. False for a temporary folder that lies in no repository.
TEST(ValidateRepoTest, Answers) {
  TestRepo repo;
  TempDir outside;
  EXPECT_EQ(validate_repo("git", repo.path().string()), true);
  EXPECT_EQ(validate_repo(" git ", " \"" + repo.path().string() + "\" "), true);
  EXPECT_EQ(validate_repo("git", (repo.path() / ".git").string()), true);
  EXPECT_EQ(validate_repo("git", outside.path().string()), false);
}

// The fake git creates the marker file whenever it runs, so the marker's absence at the end proves
// Git never started in any case. The expected texts show cleaning: outer single quotes go but the
// blank inside them stays (" missing"), empty quotes give "", and a dangling link counts as
// missing because links are followed.
TEST(ValidateRepoTest, MissingPathIsReportedWithoutRunningGit) {
  TempDir dir;
  const std::string marker = (dir.path() / "ran").string();
  const std::string git = WriteProgram(dir, "git", "touch '" + marker + "'");
  const std::string missing = (dir.path() / "none").string();
  const std::pair<std::string, std::string> cases[] = {
      {missing, missing}, {"' " + missing + "'", " " + missing}, {" \"\" ", ""},
      {(dir.path() / "dangling").string(), (dir.path() / "dangling").string()}};
  // The link is made after the case texts are built, since they are only strings, and before the
  // loop asks about them.
  std::filesystem::create_symlink(missing, dir.path() / "dangling");
  for (const auto& [repo, cleaned] : cases) {
    const auto answer = validate_repo(git, repo);
    ASSERT_FALSE(answer.has_value()) << repo;
    EXPECT_EQ(answer.error(), "パスが存在しません: " + cleaned) << repo;
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// The file exists, so the existence test passes and Git is started with the file as its folder,
// which fails with "Not a directory". A missing program is a start failure as well.
TEST(ValidateRepoTest, StartFailures) {
  TestRepo repo;
  repo.WriteFile("file.txt", "x");
  const auto on_file = validate_repo("git", (repo.path() / "file.txt").string());
  ASSERT_FALSE(on_file.has_value());
  EXPECT_EQ(on_file.error(), "Git実行エラー (git): Not a directory (os error 20)");
  const auto no_git = validate_repo("no-such-git-program", repo.path().string());
  ASSERT_FALSE(no_git.has_value());
  EXPECT_EQ(no_git.error(), "Git実行エラー (no-such-git-program): program not found");
}

// The clone is taken before the second commit, so its origin/main lags behind until fetch_remote
// runs. Both Shell and Git return output with a final line break, so they are compared as they
// are.
TEST(FetchRemoteTest, FetchesFromTheRemote) {
  TestRepo upstream;
  upstream.WriteFile("a.txt", "a");
  upstream.Commit("first");
  TempDir holder;
  Shell(holder.path(), "git clone -q '" + upstream.path().string() + "' clone");
  const std::string clone = (holder.path() / "clone").string();
  upstream.WriteFile("b.txt", "b");
  upstream.Commit("second");
  ASSERT_TRUE(fetch_remote("git", clone).has_value());
  EXPECT_EQ(Shell(clone, "git rev-parse origin/main"), upstream.Git("rev-parse HEAD"));
}

// The remote names a folder that does not exist: Git starts but exits non-zero, and its standard
// error is passed on with the final '\n'.
TEST(FetchRemoteTest, Failures) {
  TestRepo repo;
  repo.Git("remote add origin '" + (repo.path() / "gone").string() + "'");
  const auto failed = fetch_remote("git", repo.path().string());
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("Gitエラー: fatal: ")) << failed.error();
  EXPECT_EQ(failed.error().back(), '\n') << "Git's final line break is kept";

  // Unlike validate_repo, nothing checks the folder first, so a missing repository fails at start
  // with os error 2.
  const auto missing = fetch_remote("git", (repo.path() / "none").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "git fetch 実行エラー: No such file or directory (os error 2)");
  const auto no_git = fetch_remote("", repo.path().string());
  ASSERT_FALSE(no_git.has_value());
  EXPECT_EQ(no_git.error(), "git fetch 実行エラー: program path has no file name");
}

// The second commit has an empty subject, so offset 0 gives an empty message and offset 1 gives
// the first commit.
TEST(CommitInfoTest, HeadAndEarlierCommits) {
  TestRepo repo;
  repo.WriteFile("a.txt", "a");
  repo.Commit("first subject");
  repo.WriteFile("a.txt", "b");
  repo.Commit("");
  const auto head = get_commit_info("git", repo.path().string(), 0);
  ASSERT_TRUE(head.has_value()) << head.error();
  EXPECT_EQ(head->hash, StripNewline(repo.Git("rev-parse HEAD")));
  EXPECT_EQ(head->message, "") << "empty subject";
  const auto first = get_commit_info("git", repo.path().string(), 1);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->hash, StripNewline(repo.Git("rev-parse HEAD~1")));
  EXPECT_EQ(first->message, "first subject");
}

// With a single commit, offset 1 and the largest uint32 both reach Git as revisions it cannot
// find, and both give the fixed text instead of Git's.
TEST(CommitInfoTest, PastTheFirstCommitIsTheFixedText) {
  TestRepo repo;
  repo.Commit("only");
  for (std::uint32_t offset : {1u, 4294967295u}) {
    const auto info = get_commit_info("git", repo.path().string(), offset);
    ASSERT_FALSE(info.has_value()) << offset;
    EXPECT_EQ(info.error(), "指定されたコミットが存在しません") << offset;
  }
}

// Outside a repository, Git's standard error lacks "ambiguous argument", so its text is passed on
// whole.
TEST(CommitInfoTest, OtherGitFailuresPassGitsText) {
  TempDir outside;
  const auto info = get_commit_info("git", outside.path().string(), 0);
  ASSERT_FALSE(info.has_value());
  EXPECT_TRUE(info.error().starts_with("Gitエラー: fatal: not a git repository")) << info.error();
  EXPECT_EQ(info.error().back(), '\n');
}

// Each fake prints a fixed text. CR LF ends a line like LF, lines after the second are ignored, no
// output gives two empty strings and not an error, an invalid byte becomes U+FFFD, and blanks are
// kept because these fields are not trimmed.
TEST(CommitInfoTest, ReadsLinesOfFakeOutput) {
  TempDir dir, work;
  struct Case {
    const char* name;
    const char* output;
    CommitInfo info;
  };
  const Case cases[] = {
      {"CR LF", R"(abc\r\nsubject line\r\n)", {"abc", "subject line"}},
      {"further lines ignored", R"(abc\nsubject\nmore\n)", {"abc", "subject"}},
      {"no output", "", {"", ""}},
      {"one line", R"(abc\n)", {"abc", ""}},
      {"invalid byte", R"(abc\nbad \377 byte\n)", {"abc", "bad \uFFFD byte"}},
      {"not trimmed", R"( abc \n subject \n)", {" abc ", " subject "}},
  };
  for (const auto& c : cases) {
    const std::string git = WriteProgram(dir, "git", std::string("printf '") + c.output + "'");
    const auto info = get_commit_info(git, work.path().string(), 0);
    ASSERT_TRUE(info.has_value()) << c.name << ": " << info.error();
    EXPECT_EQ(info->hash, c.info.hash) << c.name;
    EXPECT_EQ(info->message, c.info.message) << c.name;
  }
}

// The fake records its arguments and exits 128 with "ambiguous argument" on standard error. The
// recorded list shows the two -c settings first and offset 7 passed last as HEAD~7.
TEST(CommitInfoTest, FakeFailuresAndArguments) {
  TempDir dir, work;
  const std::string args = (dir.path() / "args").string();
  const std::string ambiguous = WriteProgram(
      dir, "git", "printf '%s|' \"$@\" > '" + args + "'; echo \"fatal: ambiguous argument 'x'\" >&2; exit 128");
  const auto info = get_commit_info(ambiguous, work.path().string(), 7);
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(info.error(), "指定されたコミットが存在しません");
  EXPECT_EQ(
      dir.ReadFile("args"),
      "-c|log.showSignature=false|-c|i18n.logOutputEncoding=UTF-8|log|--format=%H%n%s|-1|HEAD~7|");

  // Only the exact lower-case text matches. Any other text is passed on untouched, CR LF included.
  const std::string other = WriteProgram(dir, "git2", R"(printf 'fatal: Ambiguous Argument\r\n' >&2; exit 1)");
  const auto failed = get_commit_info(other, work.path().string(), 0);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "Gitエラー: fatal: Ambiguous Argument\r\n") << "match is case-sensitive";

  // An empty program path fails at start with the git log prefix.
  const auto no_start = get_commit_info("", work.path().string(), 0);
  ASSERT_FALSE(no_start.has_value());
  EXPECT_EQ(no_start.error(), "git log 実行エラー: program path has no file name");
}

// The names have a leading blank, a subfolder and non-ASCII characters. The expected order is
// Git's own and the blank is kept. Offset 1 is the first commit, which still lists its file
// because log.showRoot is on.
TEST(ChangedFilesTest, ListsNamesAsTheyAre) {
  TestRepo repo;
  repo.WriteFile("base.txt", "x");
  repo.Commit("base");
  repo.WriteFile("日本語.txt", "x");
  repo.WriteFile("sub/b.txt", "x");
  repo.WriteFile(" lead.txt", "x");
  repo.WriteFile("base.txt", "y");
  repo.Commit("change");
  const auto changed = get_changed_files("git", repo.path().string(), 0);
  ASSERT_TRUE(changed.has_value()) << changed.error();
  EXPECT_EQ(changed->files,
            (std::vector<std::string>{" lead.txt", "base.txt", "sub/b.txt", "日本語.txt"}));
  const auto first = get_changed_files("git", repo.path().string(), 1);
  ASSERT_TRUE(first.has_value()) << first.error();
  EXPECT_EQ(first->files, std::vector<std::string>{"base.txt"});
}

// A commit with no changes prints only blank output, so the list is empty and there is no error.
TEST(ChangedFilesTest, EmptyCommitGivesEmptyList) {
  TestRepo repo;
  repo.Commit("nothing");
  const auto changed = get_changed_files("git", repo.path().string(), 0);
  ASSERT_TRUE(changed.has_value()) << changed.error();
  EXPECT_TRUE(changed->files.empty());
}

// Unlike get_commit_info, there is no fixed text here: Git's ambiguous-argument message is passed
// on with its final line break.
TEST(ChangedFilesTest, PastTheFirstCommitIsGitsText) {
  TestRepo repo;
  repo.Commit("only");
  const auto changed = get_changed_files("git", repo.path().string(), 1);
  ASSERT_FALSE(changed.has_value());
  EXPECT_TRUE(changed.error().starts_with("Gitエラー: fatal: ambiguous argument 'HEAD~1'"))
      << changed.error();
  EXPECT_EQ(changed.error().back(), '\n');
}

// The fake prints a CR LF line, an empty line, lines of blanks or a tab, a line of one three-byte
// character, a line with inner and outer blanks, one starting with U+3000, and a repeated name.
// Lines holding only blanks are dropped, CR is removed from line ends, all other lines keep their
// blanks, and the duplicate stays.
TEST(ChangedFilesTest, BlankLinesDroppedOthersUnchanged) {
  TempDir dir, work;
  const std::string args = (dir.path() / "args").string();
  const std::string git = WriteProgram(
      dir, "git",
      "printf '%s|' \"$@\" > '" + args + "'\n" +
          R"(printf 'a.txt\r\n\n   \n\t\r\n\342\200\250\n  b c \n\343\200\200x\na.txt\n')");
  const auto changed = get_changed_files(git, work.path().string(), 2);
  ASSERT_TRUE(changed.has_value()) << changed.error();
  EXPECT_EQ(changed->files,
            (std::vector<std::string>{"a.txt", "  b c ", "\u3000x", "a.txt"}));
  // The settings come before "show", and offset 2 is passed last as HEAD~2.
  EXPECT_EQ(dir.ReadFile("args"),
            "-c|core.quotePath=false|-c|log.showSignature=false|-c|diff.relative=false|-c|"
            "log.showRoot=true|show|--name-only|--pretty=|HEAD~2|");
}

// printed keeps Git's quoted form, while name undoes the quoting: \" and \t become the characters,
// and the octal escapes become the bytes of "日". The unquoted caf\351 is shown with U+FFFD but
// keeps its raw byte in name, so the file can still be found.
TEST(ChangedFilesTest, QuotedLinesStandForTheNamesTheySpell) {
  TempDir dir, work;
  const std::string git = WriteProgram(
      dir, "git", R"(printf '"a\\"b\\tc"\ncaf\351.txt\n"\\346\\227\\245"\n plain \n')");
  const auto paths = get_changed_paths(git, work.path().string(), 0);
  ASSERT_TRUE(paths.has_value()) << paths.error();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {R"("a\"b\tc")", "a\"b\tc"},
      {"caf\uFFFD.txt", "caf\xe9.txt"},  // shown decoded, found by its bytes
      {R"("\346\227\245")", "日"},
      {" plain ", " plain "},
  };
  ASSERT_EQ(paths->size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*paths)[i].printed, expected[i].first) << i;
    EXPECT_EQ((*paths)[i].name, expected[i].second) << i;
  }
  // get_changed_files gives the printed forms in the same order.
  const auto files = get_changed_files(git, work.path().string(), 0);
  ASSERT_TRUE(files.has_value());
  ASSERT_EQ(files->files.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(files->files[i], expected[i].first);
}

// The commit is rewritten with a signature header added after its committer line, HEAD is moved to
// it, and log.showSignature is turned on in the repository.
TEST(QueriesTest, SignatureReportOfTheUsersSettingsStaysOutOfTheAnswers) {
  // A commit carrying a signature Git cannot check, read with the user's
  // log.showSignature on: Git would print "No signature" ahead of the lines.
  TestRepo repo;
  repo.WriteFile("a.txt", "a");
  repo.Commit("signed");
  Shell(repo.path(),
        "id=$(git cat-file commit HEAD | sed '/^committer /a gpgsig -----BEGIN SSH SIGNATURE-----\\n"
        " U1NIU0lH\\n -----END SSH SIGNATURE-----' | git hash-object -t commit -w --stdin)"
        " && git update-ref HEAD \"$id\" && git config log.showSignature true");
  // If Git printed no report with the setting on, this test could not tell the settings apart, so
  // it stops here.
  ASSERT_NE(repo.Git("log -1 --format=%H"), repo.Git("log -1 --format=%H --no-show-signature"))
      << "Git printed no signature report; the fixture shows nothing";
  const auto info = get_commit_info("git", repo.path().string(), 0);
  ASSERT_TRUE(info.has_value()) << info.error();
  EXPECT_EQ(info->hash, StripNewline(repo.Git("rev-parse HEAD")));
  EXPECT_EQ(info->message, "signed");
  const auto changed = get_changed_files("git", repo.path().string(), 0);
  ASSERT_TRUE(changed.has_value()) << changed.error();
  EXPECT_EQ(changed->files, std::vector<std::string>{"a.txt"});
}

// A missing folder fails at start, with the git show prefix.
TEST(ChangedFilesTest, StartFailure) {
  TempDir dir;
  const auto changed = get_changed_files("git", (dir.path() / "none").string(), 0);
  ASSERT_FALSE(changed.has_value());
  EXPECT_EQ(changed.error(), "git show 実行エラー: No such file or directory (os error 2)");
}

// base is made canonical because Git resolves links, so the expected paths must be resolved too.
// Every given path (a subfolder, a link to a subfolder, a path through "..") gives the same top
// folder and .git folder. The name that is not UTF-8 comes back byte for byte.
TEST(TopLevelTest, TopAndGitDirectoryFromAnyFolderOfTheWorkingTree) {
  TempDir dir;
  const std::filesystem::path base = std::filesystem::canonical(dir.path());
  // A name that is not UTF-8 comes back as its bytes.
  const std::string name = "caf\xe9";
  Shell(base, "git init -q '" + name + "' && mkdir -p '" + name + "/sub/deeper' && ln -s '" + name +
                  "/sub' alias && mkdir meta && git init -q --separate-git-dir=\"$PWD/meta/git\" tree");
  const std::string top = (base / name).string();
  for (const std::filesystem::path& given :
       {base / name, base / name / "sub/deeper", base / "alias", base / name / "sub/../sub"}) {
    EXPECT_EQ(get_top_level("git", given.string()), top) << given;
    EXPECT_EQ(get_git_dir("git", given.string()), top + "/.git") << given;
  }
  // The folder that a .git file names.
  EXPECT_EQ(get_top_level("git", (base / "tree").string()), (base / "tree").string());
  EXPECT_EQ(get_git_dir("git", (base / "tree").string()), (base / "meta/git").string());
}

// A .git folder, a folder inside it, and a bare clone all lack a working tree, so Git's text is
// passed on.
TEST(TopLevelTest, FolderWithoutAWorkingTreeIsGitsText) {
  TestRepo repo;
  repo.Commit("one");
  TempDir dir;
  const std::filesystem::path bare = dir.path() / "bare.git";
  Shell(repo.path(), "git clone -q --bare . '" + bare.string() + "'");
  for (const std::filesystem::path& given : {repo.path() / ".git", repo.path() / ".git/refs", bare}) {
    const auto top = get_top_level("git", given.string());
    ASSERT_FALSE(top.has_value()) << given;
    EXPECT_EQ(top.error(), "Gitエラー: fatal: this operation must be run in a work tree\n") << given;
  }
}

// get_work_tree reports a start failure with the same rev-parse prefix as the separate questions.
TEST(TopLevelTest, StartFailure) {
  TempDir dir;
  const std::string missing = (dir.path() / "none").string();
  const std::string detail = "git rev-parse 実行エラー: No such file or directory (os error 2)";
  EXPECT_EQ(get_top_level("git", missing).error(), detail);
  EXPECT_EQ(get_git_dir("git", missing).error(), detail);
  EXPECT_EQ(get_work_tree("git", missing).error(), detail);
}

// get_work_tree against the two separate questions, for `given`.
void ExpectWorkTreeOfTwoQuestions(const std::filesystem::path& given) {
  // The combined answer is taken first, but the separate answers are checked first, so a failure
  // names which question broke.
  const auto both = get_work_tree("git", given.string());
  const auto top = get_top_level("git", given.string());
  const auto git_dir = get_git_dir("git", given.string());
  const auto common_dir = get_common_dir("git", given.string());
  ASSERT_TRUE(top.has_value()) << given << ": " << top.error();
  ASSERT_TRUE(git_dir.has_value()) << given << ": " << git_dir.error();
  ASSERT_TRUE(common_dir.has_value()) << given << ": " << common_dir.error();
  ASSERT_TRUE(both.has_value()) << given << ": " << both.error();
  EXPECT_EQ(both->top_level, *top) << given;
  EXPECT_EQ(both->git_dir, *git_dir) << given;
  EXPECT_EQ(both->common_dir, *common_dir) << given;
}

// The names produced by the shell commands put line breaks in the top folder, in the Git directory
// and in both. The "two breaks" name ends in a line break, kept past $(...) by appending "." and
// stripping it with ${name%.}. It is given through its sub folder because cleaning would remove a
// final line break. The linked working tree's name also holds a line break.
TEST(WorkTreeTest, SameAnswersAsTheTwoQuestionsWhereverLineBreaksStand) {
  TempDir dir;
  const std::filesystem::path base = std::filesystem::canonical(dir.path());
  // Line breaks in the top folder, in the Git directory, in both; a name that
  // is not UTF-8; a Git directory that a .git file names. (A line break that
  // ends the given path is cleaned away, so that top folder is given by a
  // folder inside it.)
  Shell(base,
        "git init -q plain && mkdir -p plain/sub && git init -q \"$(printf 'caf\351')\" && "
        "git init -q \"$(printf 'top\nline')\" && mkdir meta && "
        "git init -q --separate-git-dir=\"$PWD/$(printf 'meta/git\ndir')\" tree && "
        "git init -q --separate-git-dir=\"$PWD/meta/plain\" \"$(printf 'split\ntop')\" && "
        "name=$(printf 'two\n\nbreaks\n.') && "  // a final line break, kept past $(...)
        "git init -q --separate-git-dir=\"$PWD/$(printf 'meta/x\n\ny')\" \"${name%.}\" && "
        "mkdir \"${name%.}/sub\" && git -C plain -c user.name=t -c user.email=t@t commit -q --allow-empty -m one && "
        "git -C plain worktree add -q --detach \"$PWD/$(printf 'linked\nwork')\"");
  for (const std::filesystem::path& given :
       {base / "plain", base / "plain/sub", base / "caf\xe9", base / "top\nline", base / "tree",
        base / "split\ntop", base / "two\n\nbreaks\n/sub", base / "linked\nwork"}) {
    ExpectWorkTreeOfTwoQuestions(given);
  }
  // With a separate Git directory and no linked trees, the shared directory is the same folder.
  const auto tree = get_work_tree("git", (base / "tree").string());
  ASSERT_TRUE(tree.has_value()) << tree.error();
  EXPECT_EQ(tree->top_level, (base / "tree").string());
  EXPECT_EQ(tree->git_dir, (base / "meta/git\ndir").string());
  EXPECT_EQ(tree->common_dir, tree->git_dir);
  // A linked working tree has a Git directory of its own inside the shared one.
  const auto linked = get_work_tree("git", (base / "linked\nwork").string());
  ASSERT_TRUE(linked.has_value()) << linked.error();
  EXPECT_EQ(linked->git_dir, (base / "plain/.git/worktrees/linked-work").string());
  EXPECT_EQ(linked->common_dir, (base / "plain/.git").string());
}

// The fake appends each run's arguments to runs and prints one line per question it is asked. It
// answers /c whatever --path-format says.
TEST(WorkTreeTest, OneRunOfGitUnlessThePrintedLinesCanSplitInMoreThanOneWay) {
  TempDir dir, work;
  const std::string runs = (dir.path() / "runs").string();
  // Answers each question as Git would for a top folder "/t" and a Git
  // directory "/g", with `line_break` inside the top folder's name.
  const auto fake = [&](const std::string& name, const std::string& line_break) {
    return WriteProgram(dir, name,
                        "echo \"$*\" >> '" + runs + "'\n"
                        "for question in \"$@\"; do case $question in\n"
                        "  --show-toplevel) printf '/t" + line_break + "\\n' ;;\n"
                        "  --absolute-git-dir) printf '/g\\n' ;;\n"
                        "  --git-common-dir) printf '/c\\n' ;;\n"
                        "esac; done");
  };
  // Three lines for three questions split one way only, so Git runs once.
  const auto plain = get_work_tree(fake("git", ""), work.path().string());
  ASSERT_TRUE(plain.has_value()) << plain.error();
  EXPECT_EQ(plain->top_level, "/t");
  EXPECT_EQ(plain->git_dir, "/g");
  EXPECT_EQ(plain->common_dir, "/c");
  EXPECT_EQ(dir.ReadFile("runs"),
            "rev-parse --show-toplevel --absolute-git-dir --path-format=absolute --git-common-dir\n");

  // runs is removed so that the next read shows only the next call's runs.
  std::filesystem::remove(runs);
  // The top folder's answer becomes "/t\n", so four lines come back for three questions and could
  // split more than one way. Git is then asked three more times, one question each, and the top
  // folder keeps its line break.
  const auto broken = get_work_tree(fake("git-broken", "\\n"), work.path().string());
  ASSERT_TRUE(broken.has_value()) << broken.error();
  EXPECT_EQ(broken->top_level, "/t\n");
  EXPECT_EQ(broken->git_dir, "/g");
  EXPECT_EQ(broken->common_dir, "/c");
  EXPECT_EQ(dir.ReadFile("runs"),
            "rev-parse --show-toplevel --absolute-git-dir --path-format=absolute --git-common-dir\n"
            "rev-parse --show-toplevel\n"
            "rev-parse --absolute-git-dir\n"
            "rev-parse --path-format=absolute --git-common-dir\n");
}

// In a .git folder the top-folder question fails first, so its error is the one reported.
TEST(WorkTreeTest, GitsErrorsInTheOrderOfTheTwoQuestions) {
  TestRepo repo;
  repo.Commit("one");
  for (const std::filesystem::path& given : {repo.path() / ".git", repo.path() / ".git/refs"}) {
    const auto both = get_work_tree("git", given.string());
    ASSERT_FALSE(both.has_value()) << given;
    EXPECT_EQ(both.error(), "Gitエラー: fatal: this operation must be run in a work tree\n") << given;
  }
  TempDir dir, work;
  // This fake fails only when the Git directory is asked for, even though it prints a top folder
  // first. Any run asking that question, combined or alone, fails, so the Git directory's error is
  // reported while the top-folder question alone would succeed.
  const std::string git = WriteProgram(dir, "git",
                                       "case \"$*\" in *--absolute-git-dir*) echo 'fatal: no dir' >&2; "
                                       "printf '/t\\n'; exit 128 ;; esac; printf '/t\\n'");
  const auto second = get_work_tree(git, work.path().string());
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "Gitエラー: fatal: no dir\n");
}

}  // namespace
}  // namespace quillmere
