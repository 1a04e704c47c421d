// Starts the program and a plain WebKitGTK window (plain_web_window, default
// settings, the same page) alternately on the current display, several
// rounds, each with fresh per-user folders. For each start it reports the
// time from the start until the page has loaded (the program's "page loaded"
// log line, the plain window's "ready") and the anonymous memory of the whole
// process tree (the UI, network and web processes: the sum of "Anonymous" in
// /proc/<pid>/smaps_rollup) two seconds after that; then the medians and the
// program's ratios to the plain window.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/web_view_bench [rounds]
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kDefaultRounds = 5;
constexpr auto kReadyLimit = std::chrono::seconds(30);
constexpr auto kSettle = std::chrono::seconds(2);

struct Contender {
  std::string name;
  std::vector<std::string> argv;
  std::string ready_marker;  // a line of its standard output that holds this
};

struct Sample {
  double ready_ms = 0;
  long anon_kib = 0;
  int processes = 0;
};

// Every process below `root`, `root` included, from the parent links in /proc.
std::vector<pid_t> ProcessTree(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // The command name in parentheses may hold blanks; the fields after it do not.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state;
    pid_t parent;
    if (rest >> state >> parent) children.emplace(parent, static_cast<pid_t>(std::stol(name)));
  }
  std::vector<pid_t> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    auto [begin, end] = children.equal_range(tree[i]);
    for (auto it = begin; it != end; ++it) tree.push_back(it->second);
  }
  return tree;
}

long AnonymousKib(pid_t pid) {
  std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
  constexpr std::string_view kKey = "Anonymous:";
  for (std::string line; std::getline(rollup, line);) {
    if (line.starts_with(kKey)) return std::stol(line.substr(kKey.size()));
  }
  return 0;
}

// Reads lines from `fd` until one holds `marker`; false at the end of the
// stream or past the deadline.
bool WaitForLine(int fd, const std::string& marker, std::chrono::steady_clock::time_point deadline) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                            std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      if (pending.substr(0, end).find(marker) != std::string::npos) return true;
    }
  }
}

// Keeps the pipe drained after the marker, so that a chatty child never blocks.
void Drain(int fd) {
  char buffer[4096];
  while (read(fd, buffer, sizeof buffer) > 0) {
  }
}

std::optional<Sample> RunOnce(const Contender& contender, int round) {
  const fs::path home = fs::temp_directory_path() /
                        ("web-view-bench-" + std::to_string(getpid()) + "-" + contender.name + "-" +
                         std::to_string(round));
  fs::create_directories(home);
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    if (variable.starts_with("XDG_CONFIG_HOME=") || variable.starts_with("XDG_DATA_HOME=") ||
        variable.starts_with("XDG_CACHE_HOME=") || variable.starts_with("HOME=")) {
      continue;
    }
    variables.emplace_back(variable);
  }
  variables.push_back("HOME=" + home.string());
  variables.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
  variables.push_back("XDG_DATA_HOME=" + (home / "data").string());
  variables.push_back("XDG_CACHE_HOME=" + (home / "cache").string());
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = contender.argv;
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    std::perror("pipe2");
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    std::fprintf(stderr, "%s: cannot start %s: %s\n", contender.name.c_str(), argv[0], std::strerror(spawned));
    close(out[0]);
    return std::nullopt;
  }

  Sample sample;
  const bool ready = WaitForLine(out[0], contender.ready_marker, start + kReadyLimit);
  const auto ready_at = std::chrono::steady_clock::now();
  std::thread drain(Drain, out[0]);
  if (ready) {
    sample.ready_ms = std::chrono::duration<double, std::milli>(ready_at - start).count();
    std::this_thread::sleep_for(kSettle);
    const std::vector<pid_t> tree = ProcessTree(pid);
    sample.processes = static_cast<int>(tree.size());
    for (pid_t member : tree) sample.anon_kib += AnonymousKib(member);
  } else {
    std::fprintf(stderr, "%s: the page did not report ready within %lld s\n", contender.name.c_str(),
                 static_cast<long long>(kReadyLimit.count()));
  }
  // The web engine's helpers end with their UI process; any left over are ended by their id.
  const std::vector<pid_t> tree = ProcessTree(pid);
  kill(pid, SIGTERM);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (pid_t member : tree) {
    if (member != pid) kill(member, SIGKILL);
  }
  drain.join();
  close(out[0]);
  std::error_code ignored;
  fs::remove_all(home, ignored);
  if (!ready) return std::nullopt;
  return sample;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;
  if (getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "no DISPLAY: run under xvfb-run\n");
    return 2;
  }
  // The bench, the plain window and the program sit side by side in the build folder.
  const fs::path bench_dir = fs::read_symlink("/proc/self/exe").parent_path();
  const std::vector<Contender> contenders = {
      {"program", {(bench_dir / "quillmere").string()}, "page loaded: "},
      {"plain", {(bench_dir / "plain_web_window").string(), QUILLMERE_PAGE_DIR}, "ready"},
  };
  std::map<std::string, std::vector<Sample>> samples;
  std::printf("%-8s %5s %10s %12s %10s\n", "who", "round", "ready ms", "anon MiB", "processes");
  for (int round = 0; round < rounds; ++round) {
    // Alternate which one goes first, so that neither always meets a warmer system.
    for (int turn = 0; turn < 2; ++turn) {
      const Contender& contender = contenders[(round + turn) % 2];
      const std::optional<Sample> sample = RunOnce(contender, round);
      if (!sample) return 1;
      samples[contender.name].push_back(*sample);
      std::printf("%-8s %5d %10.0f %12.1f %10d\n", contender.name.c_str(), round + 1, sample->ready_ms,
                  static_cast<double>(sample->anon_kib) / 1024.0, sample->processes);
      std::fflush(stdout);
    }
  }
  std::map<std::string, std::pair<double, double>> medians;
  for (const auto& [name, list] : samples) {
    std::vector<double> ready, anon;
    for (const Sample& sample : list) {
      ready.push_back(sample.ready_ms);
      anon.push_back(static_cast<double>(sample.anon_kib) / 1024.0);
    }
    medians[name] = {Median(ready), Median(anon)};
    std::printf("median %-8s ready %6.0f ms, anonymous memory %6.1f MiB\n", name.c_str(), Median(ready),
                Median(anon));
  }
  std::printf("program / plain: ready time %.2f, anonymous memory %.2f\n",
              medians["program"].first / medians["plain"].first,
              medians["program"].second / medians["plain"].second);
  return 0;
}
