#include "lib/git/run_git.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "lib/git/fake_program.h"
#include "lib/git/program_search.h"
#include "lib/git/queries.h"
#include "testing/test_repo.h"

namespace quillmere {
namespace {

using testing::ScopedPath;
using testing::TempDir;
using testing::WriteProgram;

TEST(ProgramSearchTest, RefusesPathsWithoutFileName) {
  // Each path is empty or ends in a slash, so no final name is left to look up; "/" and "bin/"
  // cover the absolute and relative forms.
  for (const char* path : {"", "/", "/usr/bin/", "bin/"}) {
    EXPECT_EQ(FindProgram(path).error(), "program path has no file name") << path;
  }
}

TEST(ProgramSearchTest, BareNameSearchesPathInOrder) {
  TempDir first, second;
  // The copy in `second` is written first, so creation order cannot explain the result; only the
  // folder order in the list decides it.
  WriteProgram(second, "tool", "exit 0");
  const std::string in_first = WriteProgram(first, "tool", "exit 0");
  // "/nonexistent" leads the list, so a folder that does not exist must be passed over rather than
  // reported as an error.
  const ScopedPath path("/nonexistent:" + first.path().string() + ":" + second.path().string());
  EXPECT_EQ(FindProgram("tool").value(), in_first);
}

TEST(ProgramSearchTest, SkipsCandidatesThatCannotRun) {
  TempDir plain_file, folder, runnable;
  // The candidates in list order are a file without execute bits (0644), a folder named "tool" and
  // a runnable script; the first two must be skipped.
  WriteProgram(plain_file, "tool", "exit 0", 0644);
  std::filesystem::create_directory(folder.path() / "tool");
  const std::string good = WriteProgram(runnable, "tool", "exit 0");
  const ScopedPath path(plain_file.path().string() + ":" + folder.path().string() + ":" +
                        runnable.path().string());
  EXPECT_EQ(FindProgram("tool").value(), good);
}

TEST(ProgramSearchTest, BareNameFoundNowhere) {
  TempDir empty;
  const ScopedPath path("/nonexistent:" + empty.path().string());
  EXPECT_EQ(FindProgram("tool").error(), "program not found");
}

TEST(ProgramSearchTest, CandidateWithoutExecutePermissionIsRefused) {
  TempDir plain_file;
  // Here the only candidate lacks execute permission, so the error is that candidate's system text
  // for EACCES rather than "program not found".
  WriteProgram(plain_file, "tool", "exit 0", 0644);
  const ScopedPath path(plain_file.path().string());
  EXPECT_EQ(FindProgram("tool").error(), "Permission denied (os error 13)");
}

TEST(ProgramSearchTest, PathWithFolderIsTakenAsGiven) {
  // A path that contains a slash is not searched or checked here; "./no/such/git" comes back
  // unchanged.
  EXPECT_EQ(FindProgram("./no/such/git").value(), "./no/such/git");
}

TEST(RunGitTest, PassesArgumentsExactlyAndGivesExitCode) {
  TempDir dir;
  // The script prints $0 and each argument in brackets. A space, "$HOME", "*", an empty string and
  // percent signs all come back literally, which shows that no shell expanded them. $0 equals
  // `program` because run_git passes git_path as argv[0]. Exit 3 shows that a nonzero exit still
  // yields a GitOutput.
  const std::string program = WriteProgram(dir, "echoer", R"(for a in "$0" "$@"; do printf '[%s]' "$a"; done
printf 'err' >&2
exit 3)");
  const auto run = run_git(program, std::nullopt, {"a b", "$HOME", "*", "", "%H%n%s"});
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->exit_code, 3u);
  EXPECT_EQ(run->standard_output, "[" + program + "][a b][$HOME][*][][%H%n%s]");
  EXPECT_EQ(run->standard_error, "err");
}

TEST(RunGitTest, ChildGetsEmptyInputAndTheWorkingFolder) {
  TempDir dir, work;
  // `cat` reads the child's standard input; with /dev/null it ends at once and prints nothing, so
  // only pwd's line appears.
  const std::string program = WriteProgram(dir, "reader", "cat; pwd");
  const auto run = run_git(program, work.path().string(), {});
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->standard_output, std::filesystem::canonical(work.path()).string() + "\n");
}

// Counts this process's open descriptors by listing /proc/self/fd. The iterator's own descriptor
// is counted at both calls, so the two counts stay comparable.
size_t OpenDescriptorCount() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

TEST(RunGitTest, DescriptorsStayWithTheirOwner) {
  // The child holds exactly its two pipe ends, on 1 and 2; the caller keeps none.
  TempDir dir;
  // $$ is the shell's own pid, so the listing shows the script's descriptors as "name -> target"
  // lines.
  const std::string program = WriteProgram(dir, "fds", "ls -l /proc/$$/fd");
  const size_t before = OpenDescriptorCount();
  const auto run = run_git(program, std::nullopt, {});
  ASSERT_TRUE(run.has_value()) << run.error();
  // An equal count shows that run_git closed its ends of both pipes.
  EXPECT_EQ(OpenDescriptorCount(), before);
  // Descriptor name -> what it refers to; pipe ends of one pipe share a name.
  std::map<std::string, std::string> targets;
  std::istringstream listing(run->standard_output);
  for (std::string line; std::getline(listing, line);) {
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    // The name is the word just before the arrow: "... 1 -> pipe:[123]" gives name "1" and target
    // "pipe:[123]".
    const size_t name = line.rfind(' ', arrow - 1) + 1;
    targets[line.substr(name, arrow - name)] = line.substr(arrow + 4);
  }
  ASSERT_TRUE(targets["1"].starts_with("pipe:")) << run->standard_output;
  ASSERT_TRUE(targets["2"].starts_with("pipe:")) << run->standard_output;
  // Any other descriptor whose target matches that of 1 or 2 is a second end of the same pipe held
  // by the child.
  for (const auto& [descriptor, target] : targets) {
    if (descriptor == "1" || descriptor == "2") continue;
    EXPECT_NE(target, targets["1"]) << descriptor << " is a leaked end of the output pipe";
    EXPECT_NE(target, targets["2"]) << descriptor << " is a leaked end of the error pipe";
  }
}

TEST(RunGitTest, RelativeProgramMeansOurFolderNotTheWorkingFolder) {
  TempDir dir, work;
  // Only `dir` holds bin/tool and `work` has no bin folder, so the run succeeds only if the
  // relative path is taken from the caller's folder. The folder is restored before the assertions,
  // so a failing ASSERT cannot leave it changed.
  WriteProgram(dir, "bin/tool", "echo ran");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const auto run = run_git("bin/tool", work.path().string(), {});
  std::filesystem::current_path(before);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->standard_output, "ran\n");
}

TEST(RunGitTest, StartFailuresGiveTheSystemText) {
  TempDir dir;
  const std::string program = WriteProgram(dir, "tool", "exit 0");
  dir.WriteFile("file", "x");
  struct Case {
    const char* name;
    std::string program;
    std::optional<std::string> folder;
    std::string detail;
  };
  // The missing program is an absolute path, so it gets past FindProgram and fails at the start
  // itself. The missing folder and the file used as a folder fail when the child changes folder.
  // std::string("a\0b", 3) keeps the NUL because the length is given. The empty program fails in
  // FindProgram.
  const Case cases[] = {
      {"missing program", (dir.path() / "none").string(), std::nullopt,
       "No such file or directory (os error 2)"},
      {"missing working folder", program, (dir.path() / "none").string(),
       "No such file or directory (os error 2)"},
      {"file as working folder", program, (dir.path() / "file").string(),
       "Not a directory (os error 20)"},
      {"NUL in a path", program, std::string("a\0b", 3), "Invalid argument (os error 22)"},
      {"empty program", "", std::nullopt, "program path has no file name"},
  };
  for (const auto& c : cases) {
    const auto run = c.folder ? run_git(c.program, *c.folder, {}) : run_git(c.program, std::nullopt, {});
    ASSERT_FALSE(run.has_value()) << c.name;
    EXPECT_EQ(run.error(), c.detail) << c.name;
  }
}

TEST(RunGitTest, SignalEndReadsAsFailure) {
  TempDir dir;
  // `kill -TERM $$` ends the shell by a signal, which run_git reports as 128 + 15 = 143.
  const auto run = run_git(WriteProgram(dir, "killed", "kill -TERM $$"), std::nullopt, {});
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->exit_code, 128u + SIGTERM);
}

TEST(RunGitTest, MoreThanAPipeHoldsOnBothStreamsDoesNotHang) {
  // Output, then error, then output again: a reader that drains one stream
  // before the other stalls here, whichever it starts with.
  TempDir dir;
  // Each 1 MiB block is well beyond a pipe's default 64 KiB on Linux, so the writer blocks on
  // whichever stream is not being read.
  const std::string program = WriteProgram(dir, "loud", R"(head -c 1048576 /dev/zero | tr '\0' o
head -c 1048576 /dev/zero | tr '\0' e >&2
head -c 1048576 /dev/zero | tr '\0' O)");
  // The default action of SIGALRM terminates the process.
  alarm(120);  // a hang ends the test process instead of the whole run
  const auto run = run_git(program, std::nullopt, {});
  alarm(0);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->exit_code, 0u);
  // The two output blocks arrive in order, with the error block kept apart in its own stream.
  EXPECT_EQ(run->standard_output, std::string(1048576, 'o') + std::string(1048576, 'O'));
  EXPECT_EQ(run->standard_error, std::string(1048576, 'e'));
}

// A stand-in Git that leaves a background child holding both of its output
// pipes for 20 seconds (as an ssh connection master does), then runs `body`.
// The child is ended when the object goes.
class LingeringChildProgram {
 public:
  // `sleep 20 &` inherits the script's standard output and error, which are the two pipes. $! is
  // its pid, saved in a file named "child" beside the script so the destructor can find it.
  explicit LingeringChildProgram(const std::string& body)
      : path_(WriteProgram(dir_, "git", "sleep 20 &\necho $! > \"$(dirname \"$0\")/child\"\n" + body)) {}
  ~LingeringChildProgram() {
    std::ifstream pid_file(dir_.path() / "child");
    // If the file is missing or unreadable, nothing is killed.
    if (pid_t child = 0; pid_file >> child) kill(child, SIGKILL);
  }
  const std::string& path() const { return path_; }

 private:
  TempDir dir_;
  std::string path_;
};

// Runs `call` and gives its time in seconds; a hang ends the test process
// instead of the whole run.
double SecondsTaken(const std::function<void()>& call) {
  // 60 seconds is well above the 20-second sleep, so a run that waited for the child still
  // finishes and then fails the 10-second bound instead of being killed.
  alarm(60);
  const auto start = std::chrono::steady_clock::now();
  call();
  const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
  alarm(0);
  return taken.count();
}

TEST(RunGitTest, QueriesAnswerWhenGitExitsThoughItsChildHoldsThePipes) {
  TempDir repo;
  struct Case {
    const char* name;
    std::string body;
    std::function<void(const std::string& git)> call;
  };
  const Case cases[] = {
      {"validate_git", "echo 'git version 2.39.5'; exit 0",
       [](const std::string& git) {
         const auto validation = validate_git(git);
         ASSERT_TRUE(validation.has_value()) << validation.error();
         EXPECT_TRUE(validation->valid);
         EXPECT_EQ(validation->version, "git version 2.39.5");
       }},
      {"get_commit_info", "printf '%s\\n' 0123abcd 'the subject'; exit 0",
       [&](const std::string& git) {
         const auto info = get_commit_info(git, repo.path().string(), 0);
         ASSERT_TRUE(info.has_value()) << info.error();
         EXPECT_EQ(info->hash, "0123abcd");
         EXPECT_EQ(info->message, "the subject");
       }},
      {"fetch_remote", "echo 'From example' >&2; exit 0",
       [&](const std::string& git) {
         const auto fetched = fetch_remote(git, repo.path().string());
         EXPECT_TRUE(fetched.has_value()) << fetched.error();
       }},
  };
  for (const Case& c : cases) {
    const LingeringChildProgram git(c.body);
    // A run that waits for the child takes 20 seconds.
    EXPECT_LT(SecondsTaken([&] { c.call(git.path()); }), 10.0) << c.name;
  }
}

TEST(RunGitTest, EverythingGitWroteIsReadThoughItsChildHoldsThePipes) {
  // Git's last bytes sit in the pipes when it exits; they must all be taken.
  const LingeringChildProgram git(R"(head -c 1048576 /dev/zero | tr '\0' o
head -c 1048576 /dev/zero | tr '\0' e >&2
printf end
exit 4)");
  std::expected<GitOutput, std::string> run;
  EXPECT_LT(SecondsTaken([&] { run = run_git(git.path(), std::nullopt, {}); }), 10.0);
  ASSERT_TRUE(run.has_value()) << run.error();
  EXPECT_EQ(run->exit_code, 4u);
  // "end" directly follows the o's, so no byte was lost between the two reads.
  EXPECT_EQ(run->standard_output, std::string(1048576, 'o') + "end");
  EXPECT_EQ(run->standard_error, std::string(1048576, 'e'));
}

}  // namespace
}  // namespace quillmere
