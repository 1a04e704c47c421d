/*
 * Reads ZIP archives back through outside programs so that tests can check what the writer
 * produced. Each helper builds a shell command and runs it through popen with stderr merged into
 * stdout, then works only from the collected text and exit status. ListArchives feeds an embedded
 * Python script on stdin and parses its JSON output, decoding hex back into bytes. ReadersRefusal
 * runs every selected command-line reader over all archives in one shell loop, then runs zipfile's
 * own test in a second run, and joins their complaints. The byte helpers let tests read header
 * fields straight from the file.
 */
#include "lib/package/zip_check.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <algorithm>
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

// The status stays -1 when popen fails or the shell does not exit normally. Output is read to EOF
// before pclose, so it includes everything the command printed on either stream.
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
  // Each embedded quote closes the quoting, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// argv[1] of "1" asks for contents. raw_name re-encodes the decoded name with the codec zipfile
// used, UTF-8 when flag 0x800 is set and cp437 otherwise, which recovers the stored bytes. Hex
// keeps arbitrary bytes intact inside JSON.
constexpr char kListScript[] = R"PY(
import json, sys, zipfile
lists = []
for name in sys.argv[2:]:
    with zipfile.ZipFile(name) as archive:
        out = []
        for info in archive.infolist():
            raw = info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
            out.append({"name": info.filename, "raw_name": raw.hex(), "flags": info.flag_bits,
                        "create_version": info.create_version, "create_system": info.create_system,
                        "extract_version": info.extract_version, "external_attr": info.external_attr,
                        "method": info.compress_type, "date_time": list(info.date_time),
                        "size": info.file_size, "compressed_size": info.compress_size,
                        "header_offset": info.header_offset,
                        "content": archive.read(info).hex() if sys.argv[1] == "1" else ""})
        lists.append(out)
print(json.dumps(lists))
)PY";

// One interpreter for all archives: its start costs more than a small test.
constexpr char kTestScript[] = R"PY(
import sys, zipfile
for name in sys.argv[1:]:
    try:
        with zipfile.ZipFile(name) as archive:
            bad = archive.testzip()
            if bad is not None:
                print("zipfile refused %s: bad entry %s" % (name, bad))
    except Exception as error:
        print("zipfile refused %s: %s" % (name, error))
)PY";

std::string FromHex(const std::string& hex) {
  std::string bytes;
  // Reads two digits at a time, so "4142" gives "AB"; a trailing odd digit is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::string QuotedList(const std::vector<std::filesystem::path>& paths) {
  std::string list;
  for (const auto& path : paths) list += " " + Quoted(path);
  return list;
}

}  // namespace

std::vector<std::vector<ListedEntry>> ListArchives(const std::vector<std::filesystem::path>& archives,
                                                   bool with_content) {
  // The heredoc delimiter is quoted, so the shell leaves the script text unexpanded. The "-" makes
  // python read the program from stdin, and the flag and paths become its argv.
  const Outcome outcome = Run("/usr/bin/python3 - " + std::string(with_content ? "1" : "0") +
                              QuotedList(archives) + " <<'PY'\n" + kListScript + "\nPY");
  // The failure is recorded but the function still returns one empty list per archive, so callers
  // that index by archive do not go out of range.
  EXPECT_EQ(outcome.status, 0) << outcome.output;
  std::vector<std::vector<ListedEntry>> lists(archives.size());
  if (outcome.status != 0) return lists;
  const auto parsed = nlohmann::json::parse(outcome.output);
  for (size_t i = 0; i < parsed.size() && i < lists.size(); ++i) {
    for (const auto& item : parsed[i]) {
      ListedEntry entry;
      entry.name = item["name"];
      entry.raw_name = FromHex(item["raw_name"]);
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
      entry.content = FromHex(item["content"]);
      lists[i].push_back(std::move(entry));
    }
  }
  return lists;
}

std::vector<ListedEntry> ListArchive(const std::filesystem::path& archive, bool with_content) {
  // ListArchives always returns one list per archive, so index 0 exists.
  return ListArchives({archive}, with_content)[0];
}

std::string ReadersRefusal(const std::filesystem::path& archive) {
  return ReadersRefusal(std::vector<std::filesystem::path>{archive},
                        {"unzip -t", "zipfile", "7z t", "bsdtar"});
}

std::string ReadersRefusal(const std::vector<std::filesystem::path>& archives,
                           const std::vector<std::string>& readers) {
  // One shell for all archives; each reader's own words follow its refusal.
  const std::pair<const char*, const char*> commands[] = {
      // An archive without entries is only a warning to unzip.
      {"unzip -t", "unzip -tqq \"$f\" || { [ $? = 1 ] && unzip -tqq \"$f\" 2>&1 | "
                   "grep -q 'zipfile is empty'; }"},
      {"7z t", "7z t -bd \"$f\""},
      {"bsdtar", "bsdtar -tf \"$f\" > /dev/null"},
  };
  std::string loop = "for f in" + QuotedList(archives) + "; do ";
  for (const auto& [name, command] : commands) {
    // Only readers whose names match the table exactly get a command. "zipfile" has no entry here
    // and is handled below.
    if (std::find(readers.begin(), readers.end(), name) == readers.end()) continue;
    // printf runs only on a nonzero exit, so an archive that every reader accepts adds nothing to
    // the result.
    loop += std::string("out=$(") + command + " 2>&1) || printf '%s refused %s: %s\\n' '" + name +
            "' \"$f\" \"$out\"; ";
  }
  loop += "done";
  std::string refusal = Run(loop).output;
  if (std::find(readers.begin(), readers.end(), "zipfile") != readers.end()) {
    refusal += Run("/usr/bin/python3 - " + QuotedList(archives) + " <<'PY'\n" + kTestScript + "\nPY")
                   .output;
  }
  return refusal;
}

std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937_64 engine(seed);
  std::string bytes(count, '\0');
  // Each engine draw fills 8 bytes, and the last draw is cut short. For count 10, two draws copy 8
  // bytes and then 2.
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
  // The result is shorter than count when the file ends before offset plus count.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

std::uint64_t Field(const std::string& bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  // Works from the highest byte down, shifting left, so bytes 50 4B 03 04 give 0x04034B50. If the
  // top byte lies past the end, the loop stops at once and returns 0.
  for (size_t i = width; i > 0 && at + i - 1 < bytes.size(); --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i - 1]);
  }
  return value;
}

}  // namespace quillmere::testing
