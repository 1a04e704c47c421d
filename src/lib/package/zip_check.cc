#include "lib/package/zip_check.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <array>
#include <cstring>
#include <random>
#include <fstream>
#include <nlohmann/json.hpp>

namespace quillmere::testing {

namespace {

struct Outcome {
  int status = -1;
  std::string output;
};

Outcome Run(const std::string& command) {
  Outcome outcome;
  FILE* pipe = popen(("exec 2>&1; " + command).c_str(), "r");
  if (pipe == nullptr) return outcome;
  std::array<char, 65536> buffer;
  size_t count;
  while ((count = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    outcome.output.append(buffer.data(), count);
  }
  const int status = pclose(pipe);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

std::string Quoted(const std::filesystem::path& path) {
  std::string quoted = "'";
  for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

constexpr char kListScript[] = R"PY(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as archive:
    out = []
    for info in archive.infolist():
        out.append({"name": info.filename, "flags": info.flag_bits,
                    "create_version": info.create_version, "create_system": info.create_system,
                    "extract_version": info.extract_version, "external_attr": info.external_attr,
                    "method": info.compress_type, "date_time": list(info.date_time),
                    "size": info.file_size, "compressed_size": info.compress_size,
                    "header_offset": info.header_offset,
                    "content": archive.read(info).hex() if sys.argv[2] == "1" else ""})
    print(json.dumps(out))
)PY";

}  // namespace

std::vector<ListedEntry> ListArchive(const std::filesystem::path& archive, bool with_content) {
  const Outcome outcome = Run("/usr/bin/python3 - " + Quoted(archive) + (with_content ? " 1" : " 0") +
                              " <<'PY'\n" + kListScript + "\nPY");
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  std::vector<ListedEntry> entries;
  if (outcome.status != 0) return entries;
  for (const auto& item : nlohmann::json::parse(outcome.output)) {
    ListedEntry entry;
    entry.name = item["name"];
    entry.flags = item["flags"];
    entry.create_version = item["create_version"];
    entry.create_system = item["create_system"];
    entry.extract_version = item["extract_version"];
    entry.external_attr = item["external_attr"];
    entry.method = item["method"];
    entry.date_time = item["date_time"].get<std::vector<int>>();
    entry.size = item["size"];
    entry.compressed_size = item["compressed_size"];
    entry.header_offset = item["header_offset"];
    const std::string hex = item["content"];
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      entry.content += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string ReadersRefusal(const std::filesystem::path& archive) {
  const std::string file = Quoted(archive);
  const std::array<std::pair<const char*, std::string>, 4> readers = {{
      {"unzip -t", "unzip -tqq " + file},
      {"zipfile", "/usr/bin/python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                  "bad = z.testzip(); sys.exit(bad is not None)' " + file},
      {"7z t", "7z t -bd " + file},
      {"bsdtar", "bsdtar -tf " + file + " > /dev/null"},
  }};
  std::string refusal;
  for (const auto& [name, command] : readers) {
    const Outcome outcome = Run(command);
    if (outcome.status != 0) refusal += std::string(name) + " refused: " + outcome.output + "\n";
  }
  return refusal;
}

std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937_64 engine(seed);
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; i += 8) {
    const std::uint64_t word = engine();
    std::memcpy(bytes.data() + i, &word, std::min<size_t>(8, count - i));
  }
  return bytes;
}

std::string ReadBytes(const std::filesystem::path& file, std::uint64_t offset, std::size_t count) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

std::uint64_t Field(const std::string& bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (size_t i = width; i > 0 && at + i - 1 < bytes.size(); --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i - 1]);
  }
  return value;
}

}  // namespace quillmere::testing
