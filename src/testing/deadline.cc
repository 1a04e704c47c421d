#include "testing/deadline.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace quillmere::testing {
namespace {

// Follows the body's answer on the pipe, so that a child that wrote nothing
// (it ended before its body returned) is told apart from an empty answer.
constexpr char kAnswered = '\n';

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
    const std::string answer = body() + kAnswered;
    for (size_t done = 0; done < answer.size();) {
      const ssize_t put = write(ends[1], answer.data() + done, answer.size() - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) _exit(125);
      done += static_cast<size_t>(put);
    }
    _exit(0);
  }
  close(ends[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::string answer;
  bool finished = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd entry{.fd = ends[0], .events = POLLIN, .revents = 0};
    const int ready = poll(&entry, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char buffer[4096];
    const ssize_t got = read(ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      finished = true;
      break;
    }
    answer.append(buffer, static_cast<size_t>(got));
  }
  close(ends[0]);
  if (!finished) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!finished) return std::nullopt;
  const bool answered = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !answer.empty() &&
                        answer.back() == kAnswered;
  if (!answered) {
    ADD_FAILURE() << "the timed body " << HowItEnded(status);
    return std::nullopt;
  }
  answer.pop_back();
  return answer;
}

}  // namespace quillmere::testing
