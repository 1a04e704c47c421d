// Reads files of 8 and 64 MiB through the file-system facility as the page
// does, by way of the call dispatcher, so that the time and memory include
// the answer's JSON text (the reply that goes to the page). Each read runs in
// a process of its own; printed: the wall time, the peak resident memory of
// that process, the size of the reply text and the peak's ratio to it.
//
//   fs_read_bench [--sizes 8,64] [work-folder]
//       work-folder: where the files are written (kept); default a fresh
//       folder under /tmp, removed after
//
// The reads: read_file of random bytes; read_text_file of text lines (some
// characters outside ASCII); read_text_file_lines with every
// read_text_file_lines_next to the end, of those lines and of one line as
// long as the file.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "host/call_dispatch.h"
#include "host/facilities/fs_facility.h"

namespace fs = std::filesystem;
using quillmere::host::CallDispatcher;
using quillmere::host::FacilityEnvironment;
using quillmere::host::FsFacility;
using quillmere::host::ResourceTable;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

struct Case {
  const char* name;
  const char* operation;
  const char* content;  // which file it reads
};

constexpr Case kCases[] = {
    {"read_file, random bytes", "read_file", "bytes"},
    {"read_text_file, text lines", "read_text_file", "lines"},
    {"read_text_file_lines, text lines", "read_text_file_lines", "lines"},
    {"read_text_file_lines, one line", "read_text_file_lines", "one-line"},
};

void WriteContent(const fs::path& file, const std::string& kind, std::size_t size) {
  std::mt19937_64 random(size);
  std::string content;
  content.reserve(size);
  if (kind == "bytes") {
    while (content.size() < size) content.push_back(static_cast<char>(random() & 0xff));
  } else {
    // Words of ASCII letters with an occasional three-byte character.
    const std::string words[] = {"alpha", "beta", "gamma", "\xe6\x97\xa5\xe6\x9c\xac", "delta", "epsilon"};
    std::size_t line_length = 0;
    while (content.size() < size) {
      content += words[random() % std::size(words)];
      line_length += 6;
      if (kind == "lines" && line_length > 80) {
        content += '\n';
        line_length = 0;
      } else {
        content += ' ';
      }
    }
    content.resize(size);
  }
  std::ofstream(file, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The reply text the page would get; the dispatcher answers inline here.
std::string CallOnce(const CallDispatcher& dispatcher, const std::string& operation,
                     const nlohmann::json& args) {
  std::string reply;
  dispatcher.Dispatch(
      "host:fs|" + operation, "quillmere://localhost/index.html",
      [&] { return quillmere::CommandPayload(args); }, [&](std::string text) { reply = std::move(text); });
  return reply;
}

// The measured process: one read, then the figures on standard output.
int RunOne(const Case& c, const fs::path& file) {
  auto table = std::make_shared<ResourceTable>();
  FsFacility facility(table);
  FacilityEnvironment environment;
  environment.check_fs_path = [](std::string_view) -> std::expected<void, std::string> { return {}; };
  environment.run_in_background = [](std::function<void()> task) { task(); };
  if (!facility.Setup(environment)) return 2;
  CallDispatcher dispatcher(
      {{"fs", &facility}}, nullptr,
      [](std::string_view wire_name,
         std::string_view) -> std::expected<quillmere::GateDecision, std::string> {
        return quillmere::PassToModule{"fs", std::string(wire_name.substr(wire_name.find('|') + 1))};
      },
      [](std::function<void()> task) { task(); });

  const std::string path = file.string();
  const std::string operation = c.operation;
  std::size_t reply_size = 0;
  std::size_t replies = 0;
  std::string first_error;
  const auto start = std::chrono::steady_clock::now();
  std::string reply = CallOnce(dispatcher, operation, {{"path", path}});
  if (operation == "read_text_file_lines") {
    const auto parsed = nlohmann::json::parse(reply);
    if (!parsed.value("ok", false)) {
      first_error = reply;
    } else {
      const nlohmann::json next_args = {{"rid", parsed["value"]}};
      for (;;) {
        reply = CallOnce(dispatcher, "read_text_file_lines_next", next_args);
        ++replies;
        reply_size += reply.size();
        if (reply.ends_with(",true]}") || !reply.starts_with(R"({"ok":true)")) break;
      }
      if (!reply.starts_with(R"({"ok":true)")) first_error = reply;
    }
  } else {
    replies = 1;
    reply_size = reply.size();
    if (!reply.starts_with(R"({"ok":true)")) first_error = reply;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!first_error.empty()) {
    std::fprintf(stderr, "%s: %.200s\n", c.name, first_error.c_str());
    return 1;
  }
  std::printf("%.3f %zu %zu\n", seconds, reply_size, replies);
  return 0;
}

struct Figures {
  double seconds = 0;
  std::size_t reply_size = 0;
  std::size_t replies = 0;
  long max_rss_kib = 0;
  bool ok = false;
};

// Runs RunOne in a child process, so that the peak is this read's alone.
Figures Measure(const Case& c, const fs::path& file) {
  int output[2];
  if (pipe(output) != 0) return {};
  // Else the child would inherit what is still buffered and print it again.
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(output[0]);
    dup2(output[1], STDOUT_FILENO);
    std::_Exit(RunOne(c, file) == 0 && std::fflush(stdout) == 0 ? 0 : 1);
  }
  close(output[1]);
  std::string text;
  char chunk[256];
  for (ssize_t count; (count = read(output[0], chunk, sizeof chunk)) > 0;) text.append(chunk, count);
  close(output[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  Figures figures;
  figures.max_rss_kib = usage.ru_maxrss;
  figures.ok =
      WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
      std::sscanf(text.c_str(), "%lf %zu %zu", &figures.seconds, &figures.reply_size, &figures.replies) == 3;
  return figures;
}

std::vector<std::size_t> ParseSizes(const std::string& text) {
  std::vector<std::size_t> sizes;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    sizes.push_back(std::stoul(text.substr(start, comma - start)));
    start = comma + 1;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes = {8, 64};
  std::optional<fs::path> work;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--sizes" && i + 1 < argc) {
      sizes = ParseSizes(argv[++i]);
    } else {
      work = fs::path(arg);
    }
  }
  const bool temporary = !work;
  if (temporary) {
    std::string name = (fs::temp_directory_path() / "fs_read_bench.XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) return 2;
    work = name;
  }
  fs::create_directories(*work);

  std::printf("%-34s %6s %10s %12s %12s %8s\n", "read", "MiB", "seconds", "peak MiB", "reply MiB",
              "peak/reply");
  int failures = 0;
  for (const std::size_t mib : sizes) {
    std::map<std::string, fs::path> files;
    for (const Case& c : kCases) {
      const fs::path file = *work / (std::string(c.content) + "-" + std::to_string(mib) + "MiB");
      if (!fs::exists(file) || fs::file_size(file) != mib * kMiB) WriteContent(file, c.content, mib * kMiB);
      const Figures figures = Measure(c, file);
      if (!figures.ok) {
        std::printf("%-34s %6zu failed\n", c.name, mib);
        ++failures;
        continue;
      }
      const double peak = static_cast<double>(figures.max_rss_kib) / 1024.0;
      const double reply = static_cast<double>(figures.reply_size) / static_cast<double>(kMiB);
      std::printf("%-34s %6zu %10.2f %12.1f %12.1f %8.2f\n", c.name, mib, figures.seconds, peak, reply,
                  peak / reply);
      std::fflush(stdout);
    }
  }
  if (temporary) fs::remove_all(*work);
  return failures == 0 ? 0 : 1;
}
