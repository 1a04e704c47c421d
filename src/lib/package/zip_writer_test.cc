#include "lib/package/zip_writer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdio>
#include <sstream>

#include "lib/package/file_system.h"
#include "lib/package/zip_check.h"
#include "testing/test_repo.h"

namespace quillmere {
namespace {

using namespace std::chrono;
using testing::Field;
using testing::ListArchives;
using testing::ListArchive;
using testing::ReadBytes;
using testing::RandomBytes;
using testing::ReadersRefusal;

// What the writer asked of its file.
struct WriteCounts {
  std::uint64_t writes = 0;
  std::uint64_t bytes = 0;  // offered, whether they fitted or not
};

// A disk that holds `capacity` bytes of the archive: a write beyond them puts
// what fits and fails with ENOSPC; a cut gives the room back.
class FullDiskFile final : public ArchiveFile {
 public:
  FullDiskFile(UniqueFd fd, std::uint64_t capacity, WriteCounts* counts = nullptr)
      : fd_(std::move(fd)), capacity_(capacity), counts_(counts) {}
  std::expected<void, WriteFailure> WriteAt(std::uint64_t offset, std::string_view bytes) override {
    if (counts_ != nullptr) {
      ++counts_->writes;
      counts_->bytes += bytes.size();
    }
    const std::uint64_t room = offset < capacity_ ? capacity_ - offset : 0;
    const std::string_view fits = bytes.substr(0, std::min<std::uint64_t>(room, bytes.size()));
    std::uint64_t written = 0;
    if (auto put = quillmere::WriteAt(fd_.get(), offset, fits, &written); !put) {
      return std::unexpected(WriteFailure{put.error(), written});
    }
    if (fits.size() < bytes.size()) return std::unexpected(WriteFailure{ENOSPC, fits.size()});
    return {};
  }
  std::expected<void, int> Truncate(std::uint64_t length) override {
    if (ftruncate(fd_.get(), static_cast<off_t>(length)) != 0) return std::unexpected(errno);
    return {};
  }

 private:
  UniqueFd fd_;
  std::uint64_t capacity_;
  WriteCounts* counts_;
};

std::unique_ptr<ZipWriter> OpenWriter(const std::filesystem::path& path) {
  auto file = CreateForWriting(path.string());
  EXPECT_TRUE(file.has_value());
  return std::make_unique<ZipWriter>(std::move(*file));
}

// 2024-02-29 13:45:59 UTC: an odd second, stored as 58.
const EntrySettings kSettings = MakeEntrySettings(sys_days{2024y / 2 / 29} + 13h + 45min + 59s);

TEST(MakeEntrySettingsTest, DosDateAndTime) {
  struct Case {
    const char* name;
    system_clock::time_point moment;
    std::uint16_t date, time;
  };
  const Case cases[] = {
      {"odd second rounds down", sys_days{2024y / 2 / 29} + 13h + 45min + 59s,
       (44 << 9) | (2 << 5) | 29, (13 << 11) | (45 << 5) | 29},
      {"first moment", sys_days{1980y / 1 / 1}, (1 << 5) | 1, 0},
      {"last year", sys_days{2107y / 12 / 31} + 23h + 59min + 58s, (127 << 9) | (12 << 5) | 31,
       (23 << 11) | (59 << 5) | 29},
      {"before 1980", sys_days{1979y / 12 / 31} + 23h, (1 << 5) | 1, 0},
      {"after 2107", sys_days{2108y / 1 / 1} + 1h, (1 << 5) | 1, 0},
  };
  for (const Case& c : cases) {
    const EntrySettings settings = MakeEntrySettings(c.moment);
    EXPECT_EQ(settings.dos_date, c.date) << c.name;
    EXPECT_EQ(settings.dos_time, c.time) << c.name;
    EXPECT_EQ(settings.unix_mode, 0755u) << c.name;
  }
}

// Names and contents of several kinds: empty, text, long and compressible,
// random, and a UTF-8 name.
std::vector<std::pair<std::string, std::string>> MixedFiles() {
  return {
      {"empty.txt", ""},
      {"src/main.c", "int main() { return 0; }\n"},
      {"text/long.txt", std::string(200000, 'x') + "end"},
      {"bin/random.bin", RandomBytes(70000, 1)},
      {"日本/名前.txt", "utf-8 name"},
  };
}

TEST(ZipWriterTest, EntriesReadBackWithTheirHeaderFields) {
  testing::TempDir dir;
  const auto path = dir.path() / "a.zip";
  const auto files = MixedFiles();
  auto writer = OpenWriter(path);
  for (const auto& [name, content] : files) {
    ASSERT_TRUE(writer->StartEntry(name, kSettings).has_value()) << name;
    ASSERT_TRUE(writer->WriteData(content).has_value()) << name;
  }
  ASSERT_TRUE(writer->Finish().has_value());
  EXPECT_EQ(ReadersRefusal(path), "");

  const auto entries = ListArchive(path);
  ASSERT_EQ(entries.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    const auto& entry = entries[i];
    const std::string& name = files[i].first;
    EXPECT_EQ(entry.name, name);
    EXPECT_EQ(entry.content, files[i].second) << name;
    const bool ascii = name.find_first_of("\x80\xff") == std::string::npos &&
                       std::all_of(name.begin(), name.end(), [](char c) { return c > 0; });
    EXPECT_EQ(entry.flags, ascii ? 0u : 0x800u) << name;
    EXPECT_EQ(entry.create_system, 3u) << name;
    EXPECT_EQ(entry.create_version, 20u) << name;
    EXPECT_EQ(entry.extract_version, 20u) << name;
    EXPECT_EQ(entry.external_attr, 0100755ull << 16) << name;
    EXPECT_EQ(entry.method, 8u) << name;
    EXPECT_EQ(entry.date_time, (std::vector<int>{2024, 2, 29, 13, 45, 58})) << name;

    // The local header repeats the central record's fields, with no extra field.
    const std::string local = ReadBytes(path, entry.header_offset, 30 + name.size());
    EXPECT_EQ(Field(local, 0, 4), 0x04034b50u) << name;
    EXPECT_EQ(Field(local, 4, 2), 20u) << name;
    EXPECT_EQ(Field(local, 6, 2), entry.flags) << name;
    EXPECT_EQ(Field(local, 8, 2), 8u) << name;
    EXPECT_EQ(Field(local, 10, 2), kSettings.dos_time) << name;
    EXPECT_EQ(Field(local, 12, 2), kSettings.dos_date) << name;
    EXPECT_EQ(Field(local, 18, 4), entry.compressed_size) << name;
    EXPECT_EQ(Field(local, 22, 4), entry.size) << name;
    EXPECT_EQ(Field(local, 26, 2), name.size()) << name;
    EXPECT_EQ(Field(local, 28, 2), 0u) << name;
    EXPECT_EQ(local.substr(30), name);
  }
  // Deflate even where it cannot shrink the data: the empty file and random bytes.
  EXPECT_GT(entries[0].compressed_size, 0u);
  EXPECT_GE(entries[3].compressed_size, entries[3].size);
  EXPECT_LT(entries[2].compressed_size, 2000u);
  // The end record: one disk, five entries, no comment, nothing after it.
  const auto size = std::filesystem::file_size(path);
  const std::string end = ReadBytes(path, size - 22, 22);
  EXPECT_EQ(Field(end, 0, 4), 0x06054b50u);
  EXPECT_EQ(Field(end, 8, 2), files.size());
  EXPECT_EQ(Field(end, 10, 2), files.size());
  EXPECT_EQ(Field(end, 20, 2), 0u);
}

TEST(ZipWriterTest, NameThatIsNotUtf8KeepsItsBytesWithoutTheFlag) {
  testing::TempDir dir;
  const auto path = dir.path() / "a.zip";
  const std::string names[] = {"caf\xe9.txt", "\xe6\x97.txt", "日本.txt", "tab\there\x7f"};
  auto writer = OpenWriter(path);
  for (const std::string& name : names) {
    ASSERT_TRUE(writer->StartEntry(name, kSettings).has_value()) << name;
    ASSERT_TRUE(writer->WriteData(name).has_value()) << name;
  }
  ASSERT_TRUE(writer->Finish().has_value());
  EXPECT_EQ(ReadersRefusal({path}, {"unzip -t", "zipfile", "7z t"}), "");
  const auto entries = ListArchive(path);
  ASSERT_EQ(entries.size(), std::size(names));
  const unsigned flags[] = {0, 0, 0x800, 0};
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].raw_name, names[i]) << i;
    EXPECT_EQ(entries[i].flags, flags[i]) << names[i];
    EXPECT_EQ(entries[i].content, names[i]);
  }
}

TEST(ZipWriterTest, RefusesADuplicateNameAndKeepsTheFirst) {
  testing::TempDir dir;
  const auto path = dir.path() / "a.zip";
  auto writer = OpenWriter(path);
  ASSERT_TRUE(writer->StartEntry("readme.txt", kSettings).has_value());
  ASSERT_TRUE(writer->WriteData("first").has_value());
  const auto again = writer->StartEntry("readme.txt", kSettings);
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error(), "invalid Zip archive: Duplicate filename");
  // The comparison is exact: another case is another name.
  ASSERT_TRUE(writer->StartEntry("README.txt", kSettings).has_value());
  ASSERT_TRUE(writer->WriteData("second").has_value());
  ASSERT_TRUE(writer->Finish().has_value());
  const auto entries = ListArchive(path);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].content, "first");
  EXPECT_EQ(entries[1].name, "README.txt");
}

// Data made ready apart from the writer (as the read-ahead's threads do) gives
// the archive byte for byte that WriteData gives, whatever room it leaves
// for the local header: none, exactly enough, or more. Refusals read the same.
TEST(ZipWriterTest, DataDeflatedAheadWritesTheSameArchive) {
  testing::TempDir dir;
  const auto files = MixedFiles();
  const auto write_data = dir.path() / "write-data.zip";
  {
    auto writer = OpenWriter(write_data);
    for (const auto& [name, content] : files) {
      ASSERT_TRUE(writer->StartEntry(name, kSettings).has_value()) << name;
      ASSERT_TRUE(writer->WriteData(content).has_value()) << name;
    }
    ASSERT_TRUE(writer->Finish().has_value());
  }
  const std::string expected = ReadBytes(write_data, 0, 1 << 20);
  ASSERT_FALSE(expected.empty());
  Deflater deflater;
  ByteBuffer output;
  for (const std::size_t extra : {std::size_t{0}, std::size_t{1}, std::size_t{70}}) {
    const auto path = dir.path() / ("ahead-" + std::to_string(extra) + ".zip");
    auto writer = OpenWriter(path);
    for (const auto& [name, content] : files) {
      // Too little room for the header, exactly its room, or more.
      const std::size_t room = extra == 0 ? 0 : 30 + name.size() + extra - 1;
      const DeflatedData data = DeflateEntryData(content, room, deflater, output);
      ASSERT_EQ(data.crc, Crc32(content)) << name;
      ASSERT_TRUE(writer->StartEntry(name, kSettings).has_value()) << name;
      ASSERT_TRUE(writer->WriteDeflated(data).has_value()) << name;
    }
    ASSERT_TRUE(writer->Finish().has_value());
    EXPECT_EQ(ReadBytes(path, 0, 1 << 20), expected) << extra;
  }

  const auto refused = dir.path() / "refused.zip";
  auto writer = OpenWriter(refused);
  ASSERT_TRUE(writer->StartEntry("kept.txt", kSettings).has_value());
  ASSERT_TRUE(writer->WriteData("kept").has_value());
  const struct {
    DeflatedData::State state;
    const char* detail;
  } refusals[] = {
      {DeflatedData::State::kTooLarge, "Large file option has not been set"},
      {DeflatedData::State::kNoMemory, "Cannot allocate memory (os error 12)"},
  };
  for (const auto& refusal : refusals) {
    ASSERT_TRUE(writer->StartEntry("dropped.bin", kSettings).has_value());
    DeflatedData data;
    data.state = refusal.state;
    const auto written = writer->WriteDeflated(data);
    ASSERT_FALSE(written.has_value()) << refusal.detail;
    EXPECT_EQ(written.error(), refusal.detail);
  }
  writer.reset();
  const auto entries = ListArchive(refused);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].content, "kept");
}

TEST(ZipWriterTest, DiscardCompletesTheEntriesWrittenSoFar) {
  testing::TempDir dir;
  const auto path = dir.path() / "a.zip";
  {
    auto writer = OpenWriter(path);
    ASSERT_TRUE(writer->StartEntry("one.txt", kSettings).has_value());
    ASSERT_TRUE(writer->WriteData("one").has_value());
    ASSERT_TRUE(writer->StartEntry("two.txt", kSettings).has_value());
    ASSERT_TRUE(writer->WriteData(std::string(5000, 't')).has_value());
    ASSERT_TRUE(writer->StartEntry("started only", kSettings).has_value());
  }  // destroyed unfinished
  EXPECT_EQ(ReadersRefusal(path), "");
  const auto entries = ListArchive(path);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[1].content, std::string(5000, 't'));
  EXPECT_EQ(entries[2].content, "");
}

TEST(ZipWriterTest, RefusesFourGibibytesAndDropsTheEntry) {
  testing::TempDir dir;
  const auto path = dir.path() / "a.zip";
  // Untouched anonymous pages: 4 GiB of zeros that cost no memory, as the
  // refusal comes before the data is read.
  const size_t size = size_t{1} << 32;
  void* zeros = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(zeros, MAP_FAILED);
  auto writer = OpenWriter(path);
  ASSERT_TRUE(writer->StartEntry("before.txt", kSettings).has_value());
  ASSERT_TRUE(writer->WriteData("kept").has_value());
  ASSERT_TRUE(writer->StartEntry("huge.bin", kSettings).has_value());
  const auto refused = writer->WriteData(std::string_view(static_cast<const char*>(zeros), size));
  munmap(zeros, size);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Large file option has not been set");
  writer.reset();
  EXPECT_EQ(ReadersRefusal(path), "");
  const auto entries = ListArchive(path);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].content, "kept");
}

// The archive of three entries, written onto a disk that is full after every
// possible number of bytes: each file left behind is a ZIP of the complete
// entries whose directory still fits after them, or empty when not even an
// empty directory fits.
TEST(ZipWriterTest, FullDiskAtEveryByteLeavesTheCompleteEntriesThatFit) {
  testing::TempDir dir;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.txt", "the first file, text that compresses a little, a little"},
      {"b.bin", RandomBytes(90, 2)},
      {"readme.txt", "Commit : 0123456789abcdef\nMessage: last\n" + std::string(40, '-') + "\n"},
  };
  // Where each entry ends and what its directory record takes, from the
  // archive written in full.
  const auto write = [&](std::unique_ptr<ArchiveFile> file) {
    ZipWriter writer(std::move(file));
    for (const auto& [name, content] : files) {
      if (!writer.StartEntry(name, kSettings)) return false;
      if (!writer.WriteData(content)) return false;
    }
    return writer.Finish().has_value();
  };
  const auto whole = dir.path() / "whole.zip";
  ASSERT_TRUE(write(ArchiveFileOn(std::move(*CreateForWriting(whole.string())))));
  const auto reference = ListArchive(whole);
  ASSERT_EQ(reference.size(), files.size());
  const std::uint64_t size = std::filesystem::file_size(whole);
  std::vector<std::uint64_t> needs = {22};  // the room an archive of the first j entries takes
  std::uint64_t records = 0;
  for (size_t j = 1; j <= files.size(); ++j) {
    const std::uint64_t end = j < files.size() ? reference[j].header_offset
                                               : size - 22 - records - 46 - files[j - 1].first.size();
    records += 46 + files[j - 1].first.size();
    needs.push_back(end + records + 22);
  }
  ASSERT_EQ(needs.back(), size);

  std::vector<std::filesystem::path> archives;
  std::vector<size_t> expected_counts;
  for (std::uint64_t capacity = 0; capacity < size; ++capacity) {
    const auto path = dir.path() / ("full-" + std::to_string(capacity) + ".zip");
    auto fd = CreateForWriting(path.string());
    ASSERT_TRUE(fd.has_value());
    EXPECT_FALSE(write(std::make_unique<FullDiskFile>(std::move(*fd), capacity))) << capacity;
    EXPECT_LE(std::filesystem::file_size(path), capacity);
    if (capacity < needs[0]) {
      EXPECT_EQ(std::filesystem::file_size(path), 0u) << capacity;
      continue;
    }
    archives.push_back(path);
    size_t count = 0;
    while (count < files.size() && needs[count + 1] <= capacity) ++count;
    expected_counts.push_back(count);
  }
  EXPECT_EQ(ReadersRefusal(archives, {"unzip -t", "zipfile", "7z t"}), "");
  const auto lists = ListArchives(archives);
  ASSERT_EQ(lists.size(), archives.size());
  for (size_t i = 0; i < archives.size(); ++i) {
    ASSERT_EQ(lists[i].size(), expected_counts[i]) << archives[i];
    for (size_t j = 0; j < lists[i].size(); ++j) {
      EXPECT_EQ(lists[i][j].name, files[j].first) << archives[i];
      EXPECT_EQ(lists[i][j].content, files[j].second) << archives[i];
    }
  }
}

// Many entries, a large one and a last small one, each written with its
// header in one write: a disk that is full inside a small entry's write, inside
// the large one's, or inside the directory still leaves a ZIP of the complete
// entries whose directory fits after them.
TEST(ZipWriterTest, FullDiskInsideAnEntrysWriteKeepsTheCompleteOnesThatFit) {
  testing::TempDir dir;
  std::vector<std::pair<std::string, std::string>> files;
  for (unsigned i = 0; i < 24; ++i) {  // 24 x 50 KB incompressible
    files.emplace_back("small-" + std::to_string(i) + ".bin", RandomBytes(50000, 10 + i));
  }
  files.emplace_back("large.bin", RandomBytes(300000, 3));
  files.emplace_back("last.txt", "the last entry");
  const auto write = [&](std::unique_ptr<ArchiveFile> file) {
    ZipWriter writer(std::move(file));
    for (const auto& [name, content] : files) {
      if (!writer.StartEntry(name, kSettings)) return false;
      if (!writer.WriteData(content)) return false;
    }
    return writer.Finish().has_value();
  };
  const auto whole = dir.path() / "whole.zip";
  ASSERT_TRUE(write(ArchiveFileOn(std::move(*CreateForWriting(whole.string())))));
  const auto reference = ListArchive(whole, false);
  ASSERT_EQ(reference.size(), files.size());
  const std::uint64_t size = std::filesystem::file_size(whole);
  std::vector<std::uint64_t> needs = {22};  // the room an archive of the first j entries takes
  std::uint64_t records = 0;
  for (size_t j = 1; j <= files.size(); ++j) {
    records += 46 + files[j - 1].first.size();
    const std::uint64_t end = j < files.size() ? reference[j].header_offset : size - 22 - records;
    needs.push_back(end + records + 22);
  }
  ASSERT_EQ(needs.back(), size);

  const std::uint64_t large_start = reference[24].header_offset;
  const std::uint64_t capacities[] = {reference[10].header_offset + 20000, large_start + 100000,
                                      size - 30};
  std::vector<std::filesystem::path> archives;
  for (const std::uint64_t capacity : capacities) {
    const auto path = dir.path() / ("full-" + std::to_string(capacity) + ".zip");
    EXPECT_FALSE(write(std::make_unique<FullDiskFile>(std::move(*CreateForWriting(path.string())),
                                                      capacity)))
        << capacity;
    EXPECT_LE(std::filesystem::file_size(path), capacity);
    archives.push_back(path);
  }
  EXPECT_EQ(ReadersRefusal(archives, {"unzip -t", "zipfile", "7z t"}), "");
  const auto lists = ListArchives(archives);
  ASSERT_EQ(lists.size(), archives.size());
  for (size_t i = 0; i < archives.size(); ++i) {
    size_t count = 0;
    while (count < files.size() && needs[count + 1] <= capacities[i]) ++count;
    EXPECT_GT(count, 0u) << archives[i];
    ASSERT_EQ(lists[i].size(), count) << archives[i];
    for (size_t j = 0; j < count; ++j) {
      EXPECT_EQ(lists[i][j].name, files[j].first) << archives[i];
      EXPECT_EQ(lists[i][j].content, files[j].second) << archives[i];
      EXPECT_EQ(lists[i][j].header_offset, reference[j].header_offset) << archives[i];
    }
  }
}

// 65,604 small entries on a disk that is full inside their directory (Zip64
// end records included, or not, depending on where): the writer cuts the
// archive to the entries whose directory fits in one step, so the failing
// call writes the directory a few times, not once per entry given up. The
// archive keeps every entry whose directory fits after it, as the sweep above.
TEST(ZipWriterTest, FullDiskInsideALargeDirectoryEndsInAFewWrites) {
  testing::TempDir dir;
  constexpr size_t kCount = 65604;
  const auto name_of = [](size_t i) {
    return "d" + std::to_string(i % 7) + "/" + std::to_string(i);
  };
  const auto content_of = [](size_t i) {
    std::string content;
    for (size_t n = 0; n < i % 5; ++n) content += "line " + std::to_string(i) + "\n";
    return content;
  };
  const auto write = [&](const std::filesystem::path& path, std::uint64_t capacity,
                         WriteCounts& counts) {
    auto fd = CreateForWriting(path.string());
    if (!fd) return false;
    ZipWriter writer(std::make_unique<FullDiskFile>(std::move(*fd), capacity, &counts));
    for (size_t i = 0; i < kCount; ++i) {
      if (!writer.StartEntry(name_of(i), kSettings)) return false;
      if (!writer.WriteData(content_of(i))) return false;
    }
    return writer.Finish().has_value();
  };
  const auto whole = dir.path() / "whole.zip";
  WriteCounts whole_counts;
  const auto whole_start = steady_clock::now();
  ASSERT_TRUE(write(whole, UINT64_MAX, whole_counts));
  const duration<double> whole_time = steady_clock::now() - whole_start;
  // Where each entry starts, as zipfile reads the whole archive (read as plain
  // lines: tens of thousands of listed entries cost minutes under the sanitizers).
  std::vector<std::uint64_t> offsets;
  {
    std::istringstream lines(
        testing::Shell(dir.path(),
                       "/usr/bin/python3 -c 'import sys, zipfile\n"
                       "for i in zipfile.ZipFile(sys.argv[1]).infolist(): print(i.header_offset)' "
                       "whole.zip"));
    for (std::uint64_t offset; lines >> offset;) offsets.push_back(offset);
  }
  ASSERT_EQ(offsets.size(), kCount);
  const std::uint64_t size = std::filesystem::file_size(whole);

  // The room an archive of the first j entries takes: their data, their
  // records and the end records (with the Zip64 ones from 65,536 entries on).
  std::vector<std::uint64_t> needs = {22};
  std::uint64_t records = 0;
  for (size_t j = 1; j <= kCount; ++j) {
    records += 46 + name_of(j - 1).size();
    const std::uint64_t tail = j > 0xFFFF ? 98 : 22;
    const std::uint64_t end = j < kCount ? offsets[j] : size - tail - records;
    needs.push_back(end + records + tail);
  }
  ASSERT_EQ(needs.back(), size);
  const std::uint64_t directory_start = size - 98 - records;
  const std::uint64_t directory_bytes = size - directory_start;

  const std::uint64_t capacities[] = {size - 1, needs[0x10000], needs[0x10000] - 1,
                                      directory_start + directory_bytes / 2, directory_start + 1};
  std::vector<std::filesystem::path> archives;
  for (const std::uint64_t capacity : capacities) {
    const auto path = dir.path() / ("full-" + std::to_string(capacity) + ".zip");
    WriteCounts counts;
    const auto start = steady_clock::now();
    EXPECT_FALSE(write(path, capacity, counts)) << capacity;
    const duration<double> time = steady_clock::now() - start;
    std::printf(
        "disk full at %ju of %ju bytes: %.3f s, %ju writes of %ju bytes; "
        "the whole archive: %.3f s, %ju writes of %ju bytes\n",
        static_cast<std::uintmax_t>(capacity), static_cast<std::uintmax_t>(size), time.count(),
        static_cast<std::uintmax_t>(counts.writes), static_cast<std::uintmax_t>(counts.bytes),
        whole_time.count(), static_cast<std::uintmax_t>(whole_counts.writes),
        static_cast<std::uintmax_t>(whole_counts.bytes));
    // The directory is tried in full by Finish and once more by Discard, then
    // cut once to what fits.
    EXPECT_LE(counts.writes, whole_counts.writes + 2) << capacity;
    EXPECT_LE(counts.bytes, whole_counts.bytes + 2 * directory_bytes) << capacity;
    EXPECT_LE(std::filesystem::file_size(path), capacity);
    archives.push_back(path);
  }
  EXPECT_EQ(ReadersRefusal(archives, {"unzip -t", "zipfile"}), "");
  // Each archive's entries, as zipfile lists them, are the first ones of the
  // whole archive, with the same names, places, sizes and CRC-32.
  std::string script = "/usr/bin/python3 - whole.zip";
  for (const auto& path : archives) script += " " + path.filename().string();
  script +=
      " <<'PY'\n"
      "import sys, zipfile\n"
      "def entries(name):\n"
      "    return [(i.filename, i.header_offset, i.compress_size, i.file_size, i.CRC)\n"
      "            for i in zipfile.ZipFile(name).infolist()]\n"
      "whole = entries(sys.argv[1])\n"
      "for name in sys.argv[2:]:\n"
      "    cut = entries(name)\n"
      "    print(len(cut), 'same' if cut == whole[:len(cut)] else 'other')\n"
      "PY";
  std::istringstream lines(testing::Shell(dir.path(), script));
  for (size_t i = 0; i < archives.size(); ++i) {
    size_t count = 0;
    while (count < kCount && needs[count + 1] <= capacities[i]) ++count;
    size_t listed = 0;
    std::string entries;
    ASSERT_TRUE(lines >> listed >> entries) << archives[i];
    EXPECT_EQ(listed, count) << archives[i];
    EXPECT_EQ(entries, "same") << archives[i];
  }
}

}  // namespace
}  // namespace quillmere
