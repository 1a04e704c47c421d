#include "testing/deadline.h"

#include <cxxabi.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <typeinfo>

namespace quillmere::testing {
namespace {

// Follows the text on the pipe: the body's answer, or what it threw, so that
// a child that wrote nothing (it ended before its body returned) is told
// apart from an empty answer.
constexpr char kAnswered = '\n';
constexpr char kThrew = '\0';

using Clock = std::chrono::steady_clock;

std::string SystemFailure(const char* call) {
  return std::string(call) + " failed: " + strerror(errno);
}

// What the end of a child that gave no answer says, for the test's failure.
std::string HowItEnded(int status) {
  if (WIFSIGNALED(status)) {
    const int number = WTERMSIG(status);
    const char* name = sigabbrev_np(number);
    return "ended by signal " + (name ? "SIG" + std::string(name) : std::string("?")) + " (" +
           std::to_string(number) + ")";
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    return "exited with status " + std::to_string(WEXITSTATUS(status));
  return "ended without giving its answer (status 0)";
}

// The exception being handled, as "type: what()" or "type".
std::string CurrentException() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  std::string text = "an exception of unknown type";
  if (type != nullptr) {
    int demangled = 0;
    const std::unique_ptr<char, decltype(&free)> name(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &demangled), &free);
    text = demangled == 0 && name ? name.get() : type->name();
  }
  try {
    throw;
  } catch (const std::exception& error) {
    text += std::string(": ") + error.what();
  } catch (...) {
  }
  return text;
}

// The child's side: runs `body` and writes its answer, or what it threw,
// then ends at once. Neither the body's exception nor a return may take the
// child back into the test framework, which would run the later tests in it.
[[noreturn]] void RunChild(const std::function<std::string()>& body, int pipe_end) {
  std::string message;
  try {
    message = body() + kAnswered;
  } catch (...) {
    message = CurrentException() + kThrew;
  }
  for (size_t done = 0; done < message.size();) {
    const ssize_t put = write(pipe_end, message.data() + done, message.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) _exit(125);
    done += static_cast<size_t>(put);
  }
  _exit(0);
}

int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Reads what is in the pipe now, without waiting for more; false at its end.
bool TakeWhatIsThere(int pipe_end, std::string& text) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(pipe_end, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && errno == EAGAIN;
  }
}

// Whether the child has ended, without reaping it.
bool HasEnded(pid_t child) {
  siginfo_t info{};
  return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == child;
}

// Follows the child until it has ended or the deadline has passed, reading
// its pipe meanwhile: true once it has ended. The end of the pipe is not the
// end of the child: a body may close its descriptors or start another
// program, and go on. `process` is a pidfd, or -1 when the system gives
// none; then the child is looked at every few milliseconds.
bool FollowUntilEnded(pid_t child, int process, int pipe_end, Clock::time_point deadline,
                      std::string& text) {
  bool reading = true;
  for (;;) {
    const int left = MillisecondsLeft(deadline);
    pollfd polled[2] = {{.fd = reading ? pipe_end : -1, .events = POLLIN, .revents = 0},
                        {.fd = process, .events = POLLIN, .revents = 0}};
    if (poll(polled, 2, process >= 0 ? left : std::min(left, 10)) < 0 && errno != EINTR) {
      ADD_FAILURE() << "the timed body could not be followed: " << SystemFailure("poll");
      return false;
    }
    if (polled[0].revents != 0) reading = TakeWhatIsThere(pipe_end, text);
    if (process >= 0 ? polled[1].revents != 0 : HasEnded(child)) {
      // Every byte the child wrote is in the pipe by now.
      if (reading) TakeWhatIsThere(pipe_end, text);
      return true;
    }
    if (left == 0) return false;
  }
}

}  // namespace

std::optional<std::string> WithinSeconds(int seconds, const std::function<std::string()>& body) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "the timed body did not start: " << SystemFailure("pipe2");
    return std::nullopt;
  }
  const pid_t child = fork();
  if (child < 0) {
    ADD_FAILURE() << "the timed body did not start: " << SystemFailure("fork");
    close(ends[0]);
    close(ends[1]);
    return std::nullopt;
  }
  if (child == 0) {
    close(ends[0]);
    RunChild(body, ends[1]);
  }
  close(ends[1]);
  fcntl(ends[0], F_SETFL, O_NONBLOCK);
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  const int process = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  std::string text;
  const bool ended = FollowUntilEnded(child, process, ends[0], deadline, text);
  if (process >= 0) close(process);
  close(ends[0]);
  if (!ended) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!ended) return std::nullopt;
  const bool told = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !text.empty() &&
                    (text.back() == kAnswered || text.back() == kThrew);
  if (!told) {
    ADD_FAILURE() << "the timed body " << HowItEnded(status);
    return std::nullopt;
  }
  const char ending = text.back();
  text.pop_back();
  if (ending == kThrew) {
    ADD_FAILURE() << "the timed body threw " << text;
    return std::nullopt;
  }
  return text;
}

}  // namespace quillmere::testing
