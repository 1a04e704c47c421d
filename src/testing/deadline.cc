#include "testing/deadline.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace quillmere::testing {

std::optional<std::string> WithinSeconds(int seconds, const std::function<std::string()>& body) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::string("pipe failed");
  const pid_t child = fork();
  if (child < 0) return std::string("fork failed");
  if (child == 0) {
    close(ends[0]);
    const std::string answer = body();
    for (size_t done = 0; done < answer.size();) {
      const ssize_t put = write(ends[1], answer.data() + done, answer.size() - done);
      if (put <= 0 && errno != EINTR) break;
      if (put > 0) done += static_cast<size_t>(put);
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
  waitpid(child, nullptr, 0);
  if (!finished) return std::nullopt;
  return answer;
}

}  // namespace quillmere::testing
