// Times create_zip against Info-ZIP's "zip -6 -X -@" on the same files: a
// generated repository whose commit changes about 3,000 files and 300 MB
// (mostly text: slices of the installed C and C++ headers; some incompressible
// binaries, a few files of 20-50 MB, many tiny ones). Each side runs as a
// process of its own, alternately, three times; the medians, the ratio, both
// archive sizes and the peak resident memory of create_zip's process are
// printed.
//
//   package_bench [work-folder]     (default: a fresh folder under /tmp, removed after)
//   package_bench --pack <repo> <archive>   (the measured create_zip process)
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
#include <string>
#include <vector>

#include "lib/package/create_zip.h"
#include "lib/package/deflate.h"
#include "lib/package/file_system.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 3;

// A small, fast generator: the content only has to be reproducible.
struct Random {
  std::uint64_t state;
  std::uint64_t Next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state >> 17;
  }
  std::size_t Below(std::size_t bound) { return static_cast<std::size_t>(Next() % bound); }
};

// Real text: the C and C++ headers installed on this machine, read in a fixed
// order up to kCorpusBytes. Text files are slices of it from random offsets.
constexpr std::size_t kCorpusBytes = 64u << 20;

std::string LoadCorpus() {
  std::vector<fs::path> headers;
  std::error_code error;
  for (fs::recursive_directory_iterator it("/usr/include", error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_regular_file(error) && it->path().string().find(".h") != std::string::npos) {
      headers.push_back(it->path());
    }
  }
  std::sort(headers.begin(), headers.end());
  std::string corpus;
  for (const fs::path& header : headers) {
    std::ifstream in(header, std::ios::binary);
    corpus.append(std::istreambuf_iterator<char>(in), {});
    if (corpus.size() >= kCorpusBytes) break;
  }
  return corpus;
}

void WriteText(const fs::path& path, std::size_t size, const std::string& corpus, Random& random) {
  std::ofstream out(path, std::ios::binary);
  std::size_t at = random.Below(corpus.size());
  for (std::size_t written = 0; written < size;) {
    const std::size_t take = std::min(size - written, corpus.size() - at);
    out.write(corpus.data() + at, static_cast<std::streamsize>(take));
    written += take;
    at = 0;
  }
}

// Incompressible bytes, like images or archives already compressed.
void WriteBinary(const fs::path& path, std::size_t size, Random& random) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> chunk(8192);
  for (std::size_t written = 0; written < size;) {
    for (auto& word : chunk) word = random.Next() ^ (random.Next() << 32);
    const std::size_t take = std::min(chunk.size() * 8, size - written);
    out.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(take));
    written += take;
  }
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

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
  return values[values.size() / 2];
}

struct Tree {
  std::size_t files = 0;
  std::uint64_t bytes = 0;
  fs::path largest;
  std::uint64_t largest_size = 0;
};

Tree MakeRepository(const fs::path& repo) {
  fs::create_directories(repo);
  Shell("cd '" + repo.string() +
        "' && git init -q -b main . && git config user.name Bench && "
        "git config user.email bench@example.invalid && git config core.compression 0 && "
        "echo start > start.txt && git add -A && git commit -q -m start");
  Random random{20261216};
  Tree tree;
  // Freed before anything is measured, as the measured processes start from this one.
  const std::string corpus = LoadCorpus();
  if (corpus.size() < (1u << 20)) {
    std::fprintf(stderr, "too little text under /usr/include: %zu bytes\n", corpus.size());
    std::exit(1);
  }
  auto add = [&](const fs::path& relative, std::size_t size, bool text) {
    const fs::path path = repo / relative;
    fs::create_directories(path.parent_path());
    text ? WriteText(path, size, corpus, random) : WriteBinary(path, size, random);
    ++tree.files;
    tree.bytes += size;
    if (size > tree.largest_size) tree.largest_size = size, tree.largest = path;
  };
  for (int i = 0; i < 2000; ++i) {  // tiny files
    add("tiny/d" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".txt",
        20 + random.Below(2000), true);
  }
  for (int i = 0; i < 950; ++i) {  // source and documents
    add("src/m" + std::to_string(i % 25) + "/unit" + std::to_string(i) + ".cc",
        20000 + random.Below(240000), true);
  }
  for (int i = 0; i < 40; ++i) {  // already compressed
    add("assets/blob" + std::to_string(i) + ".png", 100000 + random.Below(1900000), false);
  }
  add("data/big-log.txt", 50u << 20, true);
  add("data/dump.sql", 35u << 20, true);
  add("data/table.csv", 25u << 20, true);
  add("assets/video.mp4", 20u << 20, false);
  Shell("cd '" + repo.string() + "' && git add -A && git commit -q -m 'the change'");
  return tree;
}

int Pack(const char* repo, const char* archive) {
  auto result = quillmere::create_zip("git", repo, 0, archive, {});
  if (!result) {
    std::fprintf(stderr, "create_zip: %s\n", result.error().c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--pack") return Pack(argv[2], argv[3]);
  const bool own_folder = argc < 2;
  fs::path work;
  if (own_folder) {
    std::string pattern = (fs::temp_directory_path() / "package-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    work = pattern;
  } else {
    work = fs::absolute(argv[1]);
  }
  const fs::path repo = work / "repo";
  const fs::path ours = work / "ours" / "package.zip";
  const fs::path theirs = work / "theirs.zip";
  const fs::path list = work / "list.txt";
  fs::create_directories(ours.parent_path());

  std::printf("building the repository in %s ...\n", repo.c_str());
  std::fflush(stdout);
  const Tree tree = MakeRepository(repo);
  Shell("cd '" + repo.string() + "' && git show --name-only --pretty= HEAD > '" + list.string() + "'");
  const std::string self = fs::canonical("/proc/self/exe").string();

  std::vector<double> our_times, their_times;
  long peak_kib = 0;
  for (int round = 0; round < kRounds; ++round) {
    fs::remove(theirs);
    const Run zip = Measure({"zip", "-q", "-6", "-X", "-@", theirs.string()}, repo, list);
    const Run pack = Measure({self, "--pack", repo.string(), ours.string()}, work, {});
    if (zip.status != 0 || pack.status != 0) {
      std::fprintf(stderr, "a run failed: zip %d, create_zip %d\n", zip.status, pack.status);
      return 1;
    }
    their_times.push_back(zip.seconds);
    our_times.push_back(pack.seconds);
    peak_kib = std::max(peak_kib, pack.max_rss_kib);
  }

  // The memory bound: the largest file, its compressed form and a margin.
  const auto largest = quillmere::OpenForReading(tree.largest.string());
  quillmere::ByteBuffer buffer;
  const auto content = quillmere::ReadToEnd(largest->get(), buffer);
  const std::size_t largest_compressed = quillmere::Deflater().Compress(content.value_or("")).size();
  const double mib = 1024.0 * 1024.0;
  const double bound_mib = 1.25 * static_cast<double>(tree.largest_size + largest_compressed) / mib + 10;

  const double our = Median(our_times), their = Median(their_times);
  const auto our_size = fs::file_size(ours), their_size = fs::file_size(theirs);
  std::printf("files: %zu, %.1f MB; largest %.1f MB (%.1f MB compressed)\n", tree.files,
              static_cast<double>(tree.bytes) / 1e6, static_cast<double>(tree.largest_size) / 1e6,
              static_cast<double>(largest_compressed) / 1e6);
  std::printf("wall time, median of %d: create_zip %.2f s, zip -6 -X -@ %.2f s, ratio %.3f (target <= 0.5)\n",
              kRounds, our, their, our / their);
  std::printf("archive size: create_zip %ju bytes, zip %ju bytes, ratio %.4f (target <= 1)\n",
              static_cast<std::uintmax_t>(our_size), static_cast<std::uintmax_t>(their_size),
              static_cast<double>(our_size) / static_cast<double>(their_size));
  std::printf("peak memory of create_zip's process: %.1f MiB (bound %.1f MiB)\n",
              static_cast<double>(peak_kib) / 1024.0, bound_mib);
  if (own_folder) fs::remove_all(work);
  return 0;
}
