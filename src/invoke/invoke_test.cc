// Drives build/quillmere-invoke as a child process, against repositories made
// by the tests with the real Git program.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/test_repo.h"

// The child process inherits this test process's environment through environ.
extern char** environ;

namespace quillmere {
namespace {

using testing::TempDir;
using testing::TestRepo;

// exit_code stays -1 when the child cannot be started or ends by a signal.
struct Outcome {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs the probe with `arguments` in `folder`; output goes through files so
// that neither stream can fill up and stall the child.
Outcome Invoke(const std::vector<std::string>& arguments, const std::filesystem::path& folder = ".") {
  const TempDir capture;
  const std::string out_path = (capture.path() / "out").string();
  const std::string err_path = (capture.path() / "err").string();
  std::vector<std::string> words = {QUILLMERE_INVOKE_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The argv entries point into `words`, which is not resized afterwards and outlives the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The files are opened inside the child, each truncated, so every call starts with empty
  // captures.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The child runs in `folder`, so the relative paths it writes resolve there, as the create_zip
  // test needs.
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  // posix_spawn returns its error number instead of setting errno.
  const int spawn_error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  Outcome outcome;
  if (spawn_error != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << spawn_error;
    return outcome;
  }
  int status = 0;
  // A signal interrupting the wait must not leave the child unreaped, so the wait is repeated on
  // EINTR.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = capture.ReadFile("out");
  outcome.err = capture.ReadFile("err");
  return outcome;
}

// The one line the probe prints for a call that was answered, given the
// argument text as typed.
std::string AnswerText(const std::string& command, const std::string& args_text,
                       const std::filesystem::path& folder = ".") {
  // The answer must exit 0, leave stderr empty and print exactly one line. For example, the output
  // "resolve true\n" comes back as "resolve true".
  const Outcome outcome = Invoke({command, args_text}, folder);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_TRUE(outcome.out.ends_with('\n')) << outcome.out;
  EXPECT_EQ(outcome.out.find('\n'), outcome.out.size() - 1) << "more than one line: " << outcome.out;
  return outcome.out.substr(0, outcome.out.size() - 1);
}

// Passes the arguments as the compact text that dump() writes.
std::string Answer(const std::string& command, const nlohmann::json& args, const std::filesystem::path& folder = ".") {
  return AnswerText(command, args.dump(), folder);
}

// Strips trailing line breaks and spaces, so that a command's output matches the text embedded in
// an answer.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

TEST(InvokeTest, UsageErrorsExitWithTwo) {
  // The cases are: no command at all, unparsable JSON, empty argument text, trailing text after
  // the JSON, and a third argument. Each is a usage error with nothing on stdout.
  const std::vector<std::vector<std::string>> cases = {{}, {"validate_git", "{"}, {"validate_git", ""},
                                                       {"validate_git", "{} extra"}, {"validate_git", "{}", "{}"}};
  for (const auto& arguments : cases) {
    const Outcome outcome = Invoke(arguments);
    const std::string shown = arguments.empty() ? "(none)" : arguments.back();
    EXPECT_EQ(outcome.exit_code, 2) << shown;
    EXPECT_EQ(outcome.out, "") << shown;
    EXPECT_NE(outcome.err.find("usage: quillmere-invoke COMMAND [ARGS_JSON]"), std::string::npos) << shown;
  }
}

TEST(InvokeTest, UnknownNamesGetTheHostsRejection) {
  // Names match exactly, so a case change or a trailing space is unknown. An unknown name is still
  // an answered call: exit 0 with a rejection.
  for (const char* name : {"Validate_git", "validate_git ", "open_folder"}) {
    EXPECT_EQ(Answer(name, {{"gitPath", "git"}}), "reject \"Command " + std::string(name) + " not found\"");
  }
}

// The host reads a payload to a bounded depth; the probe answers as it does.
// 60,000 levels overflowed the probe's stack before, and still fit one argument.
TEST(InvokeTest, PayloadNestedPastTheBoundIsRefused) {
  // nested(3) gives "[[[]]]".
  const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  // The enclosing object counts as a level: 512 arrays inside it make 513 levels and are refused,
  // while 511 inside make exactly 512, so the payload is read and the argument check then answers.
  for (const std::string& args :
       {"{\"gitPath\":" + nested(60000) + "}", "{\"gitPath\":" + nested(512) + "}", nested(60000)}) {
    const Outcome outcome = Invoke({"validate_git", args});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "reject \"invalid arguments for validate_git: nested deeper than 512 levels\"\n");
  }
  // At the bound the payload is read, and the argument rule answers.
  EXPECT_EQ(Answer("validate_git", nlohmann::json::parse("{\"gitPath\":" + nested(511) + "}")),
            "reject \"invalid args `gitPath` for command `validate_git`: invalid type: sequence, expected a "
            "string\"");
}

TEST(InvokeTest, DefaultPayloadIsAnEmptyObject) {
  // With no argument text the payload is {}, so the required key is reported missing.
  const Outcome outcome = Invoke({"validate_git"});
  EXPECT_EQ(outcome.exit_code, 0);
  EXPECT_EQ(outcome.out,
            "reject \"invalid args `gitPath` for command `validate_git`: command validate_git missing required key "
            "gitPath\"\n");
}

TEST(InvokeTest, ValidateGit) {
  const TempDir dir;
  const std::string version = Trimmed(testing::Shell(dir.path(), "git --version"));
  // An unknown extra key is ignored, and the version is git's own line with its line break
  // trimmed.
  EXPECT_EQ(Answer("validate_git", {{"gitPath", "git"}, {"unused", 1}}),
            "resolve {\"valid\":true,\"version\":\"" + version + "\"}");
  // An unusable Git path answers as a resolved invalid result, not as a rejection.
  EXPECT_EQ(Answer("validate_git", {{"gitPath", "  \"false\"  "}}), R"(resolve {"valid":false,"version":""})");
  const std::string missing = (dir.path() / "no-git").string();
  EXPECT_TRUE(Answer("validate_git", {{"gitPath", missing}})
                  .starts_with("reject \"Git実行エラー (" + missing + "): "));
}

TEST(InvokeTest, ValidateRepoAnswersBareBoolean) {
  const TestRepo repo;
  const TempDir plain;
  // These answers are a bare true or false rather than an object.
  EXPECT_EQ(Answer("validate_repo", {{"gitPath", "git"}, {"repoPath", repo.path().string()}}), "resolve true");
  EXPECT_EQ(Answer("validate_repo", {{"gitPath", "git"}, {"repoPath", plain.path().string()}}), "resolve false");
  const std::string missing = (plain.path() / "nothing").string();
  EXPECT_EQ(Answer("validate_repo", {{"gitPath", "git"}, {"repoPath", missing}}),
            "reject \"パスが存在しません: " + missing + "\"");
}

TEST(InvokeTest, CommitInfoAndChangedFiles) {
  const TestRepo repo;
  repo.WriteFile("first.txt", "1");
  repo.Commit("first");
  repo.WriteFile("a.txt", "a");
  repo.WriteFile("dir/b.txt", "b");
  repo.Commit("Say \"hi\"\tto 日本語");
  const std::string hash = Trimmed(repo.Git("rev-parse HEAD"));
  const nlohmann::json args = {{"gitPath", "git"}, {"repoPath", repo.path().string()}, {"offset", 0}};

  // The message's quotes and tab are JSON escapes, while the non-ASCII text is kept as it is.
  EXPECT_EQ(Answer("get_commit_info", args),
            "resolve {\"hash\":\"" + hash + "\",\"message\":\"Say \\\"hi\\\"\\tto 日本語\"}");
  // Only the files of the commit at offset 0 are listed, so first.txt from the earlier commit is
  // absent.
  EXPECT_EQ(Answer("get_changed_files", args), R"(resolve {"files":["a.txt","dir/b.txt"]})");

  nlohmann::json past = args;
  past["offset"] = 2;
  EXPECT_EQ(Answer("get_commit_info", past), "reject \"指定されたコミットが存在しません\"");
  // Git's own text, its final line break kept as an escape on the one line.
  const std::string changed = Answer("get_changed_files", past);
  EXPECT_TRUE(changed.starts_with("reject \"Gitエラー: ")) << changed;
  EXPECT_TRUE(changed.ends_with("\\n\"")) << changed;

  nlohmann::json bad = args;
  // 1e3 is a floating-point value in nlohmann::json and prints as 1000.0, which the u32 argument
  // refuses.
  bad["offset"] = 1e3;
  EXPECT_EQ(Answer("get_commit_info", bad),
            "reject \"invalid args `offset` for command `get_commit_info`: invalid type: floating point `1000.0`, "
            "expected u32\"");
  // Numbers as the argument text writes them: an integer past 64 bits keeps
  // its digits; a float shows its shortest decimal, without exponent.
  const std::string wide = args.dump();
  // These numbers are spliced into the text because a JSON value could not keep 2^64 as an
  // integer. The replacement relies on dump() writing "offset":0 without spaces.
  const std::pair<std::string, std::string> numbers[] = {
      {"18446744073709551616", "invalid value: integer `18446744073709551616`, expected u32"},
      {"1e23", "invalid type: floating point `100000000000000000000000.0`, expected u32"},
  };
  for (const auto& [number, detail] : numbers) {
    std::string text = wide;
    const std::string offset = "\"offset\":0";
    text.replace(text.find(offset), offset.size(), "\"offset\":" + number);
    EXPECT_EQ(AnswerText("get_commit_info", text),
              "reject \"invalid args `offset` for command `get_commit_info`: " + detail + "\"")
        << number;
  }
}

TEST(InvokeTest, FetchRemoteAnswersNull) {
  const TestRepo origin;
  origin.WriteFile("a.txt", "a");
  origin.Commit("first");
  const TestRepo clone;
  // The path is put in single quotes for the shell.
  clone.Git("remote add origin '" + origin.path().string() + "'");
  EXPECT_EQ(Answer("fetch_remote", {{"gitPath", "git"}, {"repoPath", clone.path().string()}}), "resolve null");

  // Pointing the remote at a missing folder makes the fetch fail with Git's error.
  clone.Git("remote set-url origin '" + (origin.path() / "missing").string() + "'");
  const std::string failed = Answer("fetch_remote", {{"gitPath", "git"}, {"repoPath", clone.path().string()}});
  EXPECT_TRUE(failed.starts_with("reject \"Gitエラー: ")) << failed;
  EXPECT_TRUE(failed.ends_with("\\n\"")) << failed;
}

TEST(InvokeTest, CreateZipWritesRelativeToTheCurrentFolder) {
  const TestRepo repo;
  repo.WriteFile("a.txt", "a");
  repo.WriteFile("skip.pdf", "p");
  repo.Commit("first");
  const TempDir cwd;
  nlohmann::json args = {{"gitPath", "git"},
                         {"repoPath", repo.path().string()},
                         {"offset", 0},
                         {"outputPath", "out/patch.zip"},
                         {"excludePatterns", {".pdf"}}};
  EXPECT_EQ(Answer("create_zip", args, cwd.path()), "resolve null");
  EXPECT_TRUE(std::filesystem::is_regular_file(cwd.path() / "out" / "patch.zip"));
  EXPECT_TRUE(std::filesystem::is_regular_file(cwd.path() / "out" / "manifest.txt"));
  EXPECT_EQ(testing::Shell(cwd.path(), "unzip -Z1 out/patch.zip"), "a.txt\nreadme.txt\n");

  args["offset"] = 1;
  args["outputPath"] = "other/patch.zip";
  // With a single commit, offset 1 is refused before any output is made, so the folder named in
  // outputPath is never created.
  EXPECT_EQ(Answer("create_zip", args, cwd.path()), "reject \"指定されたコミットが存在しません\"");
  EXPECT_FALSE(std::filesystem::exists(cwd.path() / "other"));
}

}  // namespace
}  // namespace quillmere
