#include "lib/git/run_git.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>

#include "lib/git/program_search.h"
#include "lib/base/system_error.h"
#include "lib/base/unique_fd.h"

namespace quillmere {
namespace {

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { posix_spawnattr_init(&attributes_); }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attributes_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Both ends close-on-exec and above 2: with a standard stream of ours closed,
// a pipe end could otherwise land on 0 to 2 and be replaced in the child.
std::expected<Pipe, int> MakePipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(errno);
  Pipe result{UniqueFd(ends[0]), UniqueFd(ends[1])};
  for (UniqueFd* end : {&result.read, &result.write}) {
    if (end->get() > 2) continue;
    const int moved = fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return std::unexpected(errno);
    end->Reset(moved);
  }
  return result;
}

// Appends to `sink` what `pipe` holds at this moment, without waiting for
// more. Returns 0 or errno.
int TakeWhatIsThere(const UniqueFd& pipe, std::string& sink, std::array<char, 65536>& buffer) {
  int waiting = 0;
  if (ioctl(pipe.get(), FIONREAD, &waiting) != 0) return errno;
  // Nobody else reads the pipe, so these bytes stay there until taken and no
  // read below can block.
  for (size_t left = static_cast<size_t>(waiting); left > 0;) {
    const ssize_t count = read(pipe.get(), buffer.data(), std::min(left, buffer.size()));
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    sink.append(buffer.data(), static_cast<size_t>(count));
    left -= static_cast<size_t>(count);
  }
  return 0;
}

// Reads both pipes, whichever has data first, until their end or until the
// child has exited (`process`, a pidfd, when valid). A program the child left
// running may hold the pipes open for hours (an ssh connection master), so
// once the child is gone only what the pipes already hold is taken: every
// byte the child wrote is in them by then. Returns 0 or errno.
int Drain(const UniqueFd& process, UniqueFd& output_pipe, std::string& output,
          UniqueFd& error_pipe, std::string& error) {
  std::array<UniqueFd*, 2> pipes = {&output_pipe, &error_pipe};
  std::array<std::string*, 2> sinks = {&output, &error};
  std::array<char, 65536> buffer;
  while (pipes[0]->valid() || pipes[1]->valid()) {
    std::array<pollfd, 3> polled;
    for (size_t i = 0; i < 2; ++i) polled[i] = {pipes[i]->get(), POLLIN, 0};
    polled[2] = {process.get(), POLLIN, 0};
    if (poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (polled[2].revents != 0) {
      for (size_t i = 0; i < 2; ++i) {
        if (!pipes[i]->valid()) continue;
        if (const int failure = TakeWhatIsThere(*pipes[i], *sinks[i], buffer)) return failure;
      }
      return 0;
    }
    for (size_t i = 0; i < 2; ++i) {
      if (!pipes[i]->valid() || polled[i].revents == 0) continue;
      const ssize_t count = read(pipes[i]->get(), buffer.data(), buffer.size());
      if (count > 0) {
        sinks[i]->append(buffer.data(), static_cast<size_t>(count));
      } else if (count == 0) {
        pipes[i]->Reset();
      } else if (errno != EINTR && errno != EAGAIN) {
        return errno;
      }
    }
  }
  return 0;
}

std::expected<std::uint32_t, int> Wait(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
  return static_cast<std::uint32_t>(128 + WTERMSIG(status));
}

bool HoldsNul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// The child changes folder before it starts the program, so a relative program
// path would be looked up from the working folder; anchor it to ours instead.
// Returns 0 or errno.
int AnchorToCurrentFolder(std::string& program) {
  if (program.starts_with('/')) return 0;
  const std::unique_ptr<char, decltype(&free)> current(getcwd(nullptr, 0), &free);
  if (current == nullptr) return errno;
  program.insert(0, std::string(current.get()) + "/");
  return 0;
}

}  // namespace

std::expected<GitOutput, std::string> run_git(std::string_view git_path,
                                              std::optional<std::string_view> working_folder,
                                              const std::vector<std::string>& arguments) {
  bool holds_nul = HoldsNul(git_path) || (working_folder && HoldsNul(*working_folder));
  for (const std::string& argument : arguments) holds_nul = holds_nul || HoldsNul(argument);
  if (holds_nul) return std::unexpected(SystemErrorDetail(EINVAL));

  std::expected<std::string, std::string> found = FindProgram(git_path);
  if (!found) return std::unexpected(found.error());
  std::string program = *std::move(found);
  const std::string folder(working_folder.value_or(""));
  if (working_folder) {
    if (const int error = AnchorToCurrentFolder(program)) {
      return std::unexpected(SystemErrorDetail(error));
    }
  }

  std::expected<Pipe, int> output_pipe = MakePipe();
  if (!output_pipe) return std::unexpected(SystemErrorDetail(output_pipe.error()));
  std::expected<Pipe, int> error_pipe = MakePipe();
  if (!error_pipe) return std::unexpected(SystemErrorDetail(error_pipe.error()));

  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), output_pipe->write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), error_pipe->write.get(), STDERR_FILENO);
  if (working_folder) posix_spawn_file_actions_addchdir_np(actions.get(), folder.c_str());

  // The host may block or ignore signals (SIGPIPE above all); Git expects defaults.
  SpawnAttributes attributes;
  sigset_t no_signals;
  sigemptyset(&no_signals);
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_setsigmask(attributes.get(), &no_signals);
  posix_spawnattr_setsigdefault(attributes.get(), &pipe_signal);
  posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // argv[0] is the path as the user gave it, as a shell would pass it.
  const std::string name(git_path);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t child = 0;
  const int spawn_error =
      posix_spawn(&child, program.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  if (spawn_error != 0) return std::unexpected(SystemErrorDetail(spawn_error));
  output_pipe->write.Reset();
  error_pipe->write.Reset();

  // Without a pidfd (an older kernel, or a sandbox that refuses the call) the
  // pipes are read to their end, as before.
  // (Debian 12's <sys/pidfd.h> declares pidfd_open without C linkage.)
  const UniqueFd process(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
  GitOutput result;
  const int drain_error = Drain(process, output_pipe->read, result.standard_output,
                                error_pipe->read, result.standard_error);
  // On a read failure, closing our ends lets a writing child end before we reap it.
  output_pipe->read.Reset();
  error_pipe->read.Reset();
  std::expected<std::uint32_t, int> exit_code = Wait(child);
  if (drain_error != 0) return std::unexpected(SystemErrorDetail(drain_error));
  if (!exit_code) return std::unexpected(SystemErrorDetail(exit_code.error()));
  result.exit_code = *exit_code;
  return result;
}

}  // namespace quillmere
