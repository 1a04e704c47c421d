// Times create_zip against Info-ZIP's "zip -6 -X -@" on the same files, for
// two generated commits (bench_corpus.h): 20,000 small text files, and 3,000
// files of 300 MB. Each side runs as a process of its own; the rounds
// alternate which side goes first, and the ratio is the median of the rounds'
// ratios. Also printed: both archive sizes, the peak resident memory of
// create_zip's process, and the system calls of that process's threads per
// packed file (strace -ff, when strace is installed; Git's child processes not
// included), and the machine's load averages before and after the rounds (the
// figures mean little on a busy machine).
//
//   package_bench [--only small|large] [work-folder]
//       work-folder: where the repositories are built and kept (built again
//       only when missing); default a fresh folder under /tmp, removed after
//   package_bench --pack <repo> <archive>   (the measured create_zip process)
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_corpus.h"
#include "lib/base/file_io.h"
#include "lib/package/create_zip.h"
#include "lib/package/deflate.h"
#include "lib/package/file_system.h"

namespace fs = std::filesystem;
using quillmere::bench::Corpus;

namespace {

constexpr int kRounds = 5;

struct Run {
  double seconds = 0;
  long max_rss_kib = 0;
  int status = -1;
};

// Runs `argv` (in `folder`, standard input from `input` when given) and waits.
Run Measure(const std::vector<std::string>& argv, const fs::path& folder, const fs::path& input) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (!input.empty() && freopen(input.c_str(), "r", stdin) == nullptr) _exit(126);
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  Run run;
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.max_rss_kib = usage.ru_maxrss;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
std::string LoadAverages() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

bool HasProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The system calls of the threads of one traced process, by name, from the
// per-thread traces of "strace -ff -o <folder>/t": from the trace that starts
// `self`, through the threads and processes it cloned, but none that starts
// another program (a Git child), nor what that one cloned.
std::map<std::string, long> CountTracedCalls(const fs::path& folder, const std::string& self) {
  struct Trace {
    std::map<std::string, long> calls;
    std::vector<std::string> cloned;  // thread ids
    bool root = false, other_program = false;
  };
  std::map<std::string, Trace> traces;  // by thread id
  for (const auto& file : fs::directory_iterator(folder)) {
    const std::string name = file.path().filename().string();
    Trace& trace = traces[name.substr(name.find('.') + 1)];
    std::ifstream in(file.path());
    bool first = true;
    for (std::string line; std::getline(in, line); first = false) {
      const size_t paren = line.find('(');
      if (paren == std::string::npos || paren == 0) continue;
      const std::string call = line.substr(0, paren);
      if (call.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) {
        continue;
      }
      if (call == "execve") {
        const bool ours = line.find(self) != std::string::npos;
        if (first && ours) trace.root = true;
        if (!ours) trace.other_program = true;
      }
      if (call.starts_with("clone") || call == "fork" || call == "vfork") {
        const size_t equals = line.rfind(" = ");
        if (equals != std::string::npos) trace.cloned.push_back(line.substr(equals + 3));
      }
      ++trace.calls[call];
    }
  }
  std::map<std::string, long> calls;
  std::vector<std::string> pending;
  for (const auto& [id, trace] : traces) {
    if (trace.root) pending.push_back(id);
  }
  while (!pending.empty()) {
    const auto found = traces.find(pending.back());
    pending.pop_back();
    if (found == traces.end() || found->second.other_program) continue;
    for (const auto& [call, count] : found->second.calls) calls[call] += count;
    pending.insert(pending.end(), found->second.cloned.begin(), found->second.cloned.end());
  }
  return calls;
}

int Pack(const char* repo, const char* archive) {
  auto result = quillmere::create_zip("git", repo, 0, archive, {});
  if (!result) {
    std::fprintf(stderr, "create_zip: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}

// Builds (or reuses) one corpus under `work` and prints its figures.
bool Bench(const fs::path& work, Corpus (*make)(const fs::path&), const std::string& self) {
  const fs::path repo = work / "repo";
  const fs::path ours = work / "ours" / "package.zip";
  const fs::path theirs = work / "theirs.zip";
  const fs::path list = work / "list.txt";
  const fs::path corpus_file = work / "corpus.txt";
  fs::create_directories(ours.parent_path());

  Corpus corpus;
  if (fs::exists(repo / ".git") && fs::exists(corpus_file)) {
    std::ifstream in(corpus_file);
    std::getline(in, corpus.name);
    std::string largest;
    in >> corpus.files >> corpus.bytes >> corpus.largest_size >> largest;
    corpus.largest = largest;
  } else {
    fs::remove_all(repo);
    std::printf("building the repository in %s ...\n", repo.c_str());
    std::fflush(stdout);
    corpus = make(repo);
    std::ofstream(corpus_file) << corpus.name << "\n"
                               << corpus.files << " " << corpus.bytes << " "
                               << corpus.largest_size << " " << corpus.largest.string() << "\n";
  }
  if (std::system(("cd '" + repo.string() + "' && git show --name-only --format= HEAD > '" +
                   list.string() + "'")
                      .c_str()) != 0) {
    return false;
  }

  const std::vector<std::string> zip = {"zip", "-q", "-6", "-X", "-@", theirs.string()};
  const std::vector<std::string> pack = {self, "--pack", repo.string(), ours.string()};
  // One untimed run of each, so that both start from a warm page cache.
  fs::remove(theirs);
  Measure(zip, repo, list);
  Measure(pack, work, {});

  std::vector<double> our_times, their_times, ratios;
  long peak_kib = 0;
  const std::string load_before = LoadAverages();
  for (int round = 0; round < kRounds; ++round) {
    Run ours_run, theirs_run;
    for (int side = 0; side < 2; ++side) {
      if ((side + round) % 2 == 0) {
        fs::remove(theirs);
        theirs_run = Measure(zip, repo, list);
      } else {
        // A fresh output, as zip gets: an archive already there makes
        // create_zip check every source against it first.
        fs::remove(ours);
        ours_run = Measure(pack, work, {});
      }
    }
    if (theirs_run.status != 0 || ours_run.status != 0) {
      std::fprintf(stderr, "a run failed: zip %d, create_zip %d\n", theirs_run.status,
                   ours_run.status);
      return false;
    }
    their_times.push_back(theirs_run.seconds);
    our_times.push_back(ours_run.seconds);
    ratios.push_back(ours_run.seconds / theirs_run.seconds);
    peak_kib = std::max(peak_kib, ours_run.max_rss_kib);
  }
  const std::string load_after = LoadAverages();

  // What memory should follow: the largest file, its compressed form and a margin.
  const auto largest = quillmere::OpenAt(AT_FDCWD, corpus.largest.c_str(), O_RDONLY);
  quillmere::ByteBuffer buffer;
  const auto content = quillmere::ReadToEndBySize(largest->get(), buffer);
  const std::size_t largest_compressed =
      quillmere::Deflater().Compress(content.value_or("")).size();
  const double mib = 1024.0 * 1024.0;
  const double bound_mib =
      1.25 * static_cast<double>(corpus.largest_size + largest_compressed) / mib + 10;

  const auto our_size = fs::file_size(ours), their_size = fs::file_size(theirs);
  std::printf("\n== %s: %zu files, %.1f MB; largest %.1f MB (%.1f MB compressed)\n",
              corpus.name.c_str(), corpus.files, static_cast<double>(corpus.bytes) / 1e6,
              static_cast<double>(corpus.largest_size) / 1e6,
              static_cast<double>(largest_compressed) / 1e6);
  std::printf("wall time, %d paired rounds: create_zip median %.3f s, zip -6 -X -@ median %.3f s\n",
              kRounds, Median(our_times), Median(their_times));
  std::printf("ratio create_zip / zip, median of the rounds: %.3f (rounds:", Median(ratios));
  for (double ratio : ratios) std::printf(" %.3f", ratio);
  std::printf(")\n");
  std::printf("load averages (1, 5, 15 min) before the rounds: %s, after: %s\n",
              load_before.c_str(), load_after.c_str());
  std::printf("archive size: create_zip %ju bytes, zip %ju bytes, ratio %.4f (input / create_zip %.2f)\n",
              static_cast<std::uintmax_t>(our_size), static_cast<std::uintmax_t>(their_size),
              static_cast<double>(our_size) / static_cast<double>(their_size),
              static_cast<double>(corpus.bytes) / static_cast<double>(our_size));
  std::printf("peak memory of create_zip's process: %.1f MiB (the largest file, its compressed "
              "form and a quarter more, plus 10 MiB: %.1f MiB)\n",
              static_cast<double>(peak_kib) / 1024.0, bound_mib);

  if (!HasProgram("strace")) {
    std::printf("system calls: strace is not installed\n");
    return true;
  }
  const fs::path traces = work / "strace";
  fs::remove_all(traces);
  fs::create_directory(traces);
  fs::remove(ours);
  std::vector<std::string> traced = {"strace", "-ff", "-o", (traces / "t").string()};
  traced.insert(traced.end(), pack.begin(), pack.end());
  if (Measure(traced, work, {}).status != 0) return false;
  const std::map<std::string, long> calls = CountTracedCalls(traces, self);
  fs::remove_all(traces);
  std::vector<std::pair<long, std::string>> by_count;
  long total = 0;
  for (const auto& [name, count] : calls) {
    by_count.emplace_back(count, name);
    total += count;
  }
  std::sort(by_count.rbegin(), by_count.rend());
  const double files = static_cast<double>(corpus.files);
  std::printf("system calls of create_zip's threads per file (strace -ff): %.2f in all;",
              static_cast<double>(total) / files);
  for (const auto& [count, name] : by_count) {
    if (static_cast<double>(count) / files >= 0.01) {
      std::printf(" %s %.2f", name.c_str(), static_cast<double>(count) / files);
    }
  }
  std::printf("\n");
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--pack") return Pack(argv[2], argv[3]);
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string only;
  if (args.size() >= 2 && args[0] == "--only") {
    only = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  const bool own_folder = args.empty();
  fs::path work;
  if (own_folder) {
    std::string pattern = (fs::temp_directory_path() / "package-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    work = pattern;
  } else {
    work = fs::absolute(args[0]);
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  bool ok = true;
  if (only.empty() || only == "small") {
    ok = ok && Bench(work / "small", quillmere::bench::MakeManySmallFiles, self);
  }
  if (only.empty() || only == "large") {
    ok = ok && Bench(work / "large", quillmere::bench::MakeFewLargeFiles, self);
  }
  if (own_folder) fs::remove_all(work);
  return ok ? 0 : 1;
}
