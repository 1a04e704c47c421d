// Archives at the format's limits: 65,536 entries, local headers beyond 4 GiB,
// an entry of 0xFFFFFFFF bytes and a source file of 4 GiB. Slow and
// disk-hungry, so labelled "large".
#include <gtest/gtest.h>
#include <sys/mman.h>

#include "lib/package/create_zip.h"
#include "lib/package/file_system.h"
#include "lib/package/zip_check.h"
#include "lib/package/zip_writer.h"
#include "testing/test_repo.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::Field;
using testing::ListArchive;
using testing::RandomBytes;
using testing::ReadBytes;
using testing::ReadersRefusal;

const EntrySettings kSettings = MakeEntrySettings(sys_days{2025y / 6 / 1} + 8h);

std::unique_ptr<ZipWriter> OpenWriter(const fs::path& path) {
  auto file = CreateForWriting(path.string());
  EXPECT_TRUE(file.has_value());
  return std::make_unique<ZipWriter>(std::move(*file));
}

// Walks the central records of `path` and checks each against `entries`: a
// field of 0xFFFFFFFF stands for a value kept in the Zip64 field, which holds
// those values alone, in the order size, offset (no compressed size here comes
// near 4 GiB), and the version needed is 45 exactly when the local header
// carries a Zip64 field too.
void CheckCentralRecords(const fs::path& path, std::uint64_t directory_offset,
                         std::uint64_t directory_size,
                         const std::vector<testing::ListedEntry>& entries) {
  const std::string directory =
      ReadBytes(path, directory_offset, static_cast<size_t>(directory_size));
  size_t at = 0;
  for (const auto& entry : entries) {
    ASSERT_EQ(Field(directory, at, 4), 0x02014b50u) << entry.name;
    const size_t name_length = Field(directory, at + 28, 2);
    const size_t extra_length = Field(directory, at + 30, 2);
    const bool size64 = entry.size == 0xFFFFFFFF;
    const bool offset64 = entry.header_offset > 0xFFFFFFFE;
    EXPECT_EQ(Field(directory, at + 6, 2), offset64 ? 45u : 20u) << entry.name;
    EXPECT_EQ(Field(directory, at + 20, 4), entry.compressed_size) << entry.name;
    EXPECT_EQ(Field(directory, at + 24, 4), size64 ? 0xFFFFFFFFu : entry.size) << entry.name;
    EXPECT_EQ(Field(directory, at + 42, 4), offset64 ? 0xFFFFFFFFu : entry.header_offset)
        << entry.name;
    std::vector<std::uint64_t> values;
    if (size64) values.push_back(entry.size);
    if (offset64) values.push_back(entry.header_offset);
    EXPECT_EQ(extra_length, values.empty() ? 0u : 4 + 8 * values.size()) << entry.name;
    const size_t extra = at + 46 + name_length;
    if (!values.empty()) {
      EXPECT_EQ(Field(directory, extra, 2), 1u) << entry.name;
      EXPECT_EQ(Field(directory, extra + 2, 2), 8 * values.size()) << entry.name;
      for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(Field(directory, extra + 4 + 8 * i, 8), values[i]) << entry.name;
      }
    }
    at = extra + extra_length;
  }
  EXPECT_EQ(at, directory_size);
}

constexpr std::uint64_t kLargestEntry = 0xFFFFFFFF;

// Adds an entry of 0xFFFFFFFF zeros, the largest accepted, taken from
// untouched anonymous pages: no memory spent.
void AddLargestEntry(ZipWriter& writer, const std::string& name) {
  void* zeros =
      mmap(nullptr, kLargestEntry, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(zeros, MAP_FAILED);
  ASSERT_TRUE(writer.StartEntry(name, kSettings).has_value());
  const auto written =
      writer.WriteData(std::string_view(static_cast<const char*>(zeros), kLargestEntry));
  munmap(zeros, kLargestEntry);
  ASSERT_TRUE(written.has_value()) << written.error();
}

// Counts of 65,535 and 65,536 entries: only the second needs the Zip64 end records.
TEST(ZipLargeTest, Zip64EndRecordsFromTheEntryCountOn) {
  for (const size_t count : {size_t{65535}, size_t{65536}}) {
    testing::TempDir dir;
    const auto path = dir.path() / "many.zip";
    auto writer = OpenWriter(path);
    for (size_t i = 0; i < count; ++i) {
      const std::string name = "f/" + std::to_string(i);
      ASSERT_TRUE(writer->StartEntry(name, kSettings).has_value());
      ASSERT_TRUE(writer->WriteData(name).has_value());
    }
    ASSERT_TRUE(writer->Finish().has_value());
    EXPECT_EQ(ReadersRefusal(path), "") << count;
    const auto entries = ListArchive(path, false);
    ASSERT_EQ(entries.size(), count);
    EXPECT_EQ(entries.back().name, "f/" + std::to_string(count - 1));

    const auto size = std::filesystem::file_size(path);
    const std::string tail = ReadBytes(path, size - 98, 98);
    const bool zip64 = Field(tail, 0, 4) == 0x06064b50u;
    EXPECT_EQ(zip64, count > 65535) << count;
    EXPECT_EQ(Field(tail, 76 + 8, 2), std::min<size_t>(count, 0xFFFF)) << count;
    if (zip64) {
      EXPECT_EQ(Field(tail, 32, 8), count);
      EXPECT_EQ(Field(tail, 56, 4), 0x07064b50u);
      EXPECT_EQ(Field(tail, 64, 8), size - 98);
    }
  }
}

TEST(ZipLargeTest, LocalHeadersBeyondFourGibibytes) {
  testing::TempDir dir;
  const auto path = dir.path() / "big.zip";
  // Nine entries of incompressible data carry the archive past 4 GiB.
  const std::string block = RandomBytes(size_t{480} << 20, 7);
  auto writer = OpenWriter(path);
  for (int i = 0; i < 9; ++i) {
    ASSERT_TRUE(writer->StartEntry("part/" + std::to_string(i), kSettings).has_value());
    ASSERT_TRUE(writer->WriteData(block).has_value());
  }
  for (const char* name : {"after/one.txt", "after/two.txt"}) {
    ASSERT_TRUE(writer->StartEntry(name, kSettings).has_value());
    ASSERT_TRUE(writer->WriteData(std::string(name) + " content").has_value());
  }
  ASSERT_TRUE(writer->Finish().has_value());
  EXPECT_EQ(ReadersRefusal(path), "");
  EXPECT_EQ(testing::Shell(dir.path(), "unzip -p big.zip after/two.txt"), "after/two.txt content");

  const auto entries = ListArchive(path, false);
  ASSERT_EQ(entries.size(), 11u);
  for (const auto& entry : entries) {
    const bool beyond = entry.header_offset > 0xFFFFFFFE;
    EXPECT_EQ(entry.extract_version, beyond ? 45u : 20u) << entry.name;
    const std::string local = ReadBytes(path, entry.header_offset, 30 + entry.name.size() + 20);
    EXPECT_EQ(Field(local, 0, 4), 0x04034b50u) << entry.name;
    EXPECT_EQ(Field(local, 28, 2), beyond ? 20u : 0u) << entry.name;
    if (!beyond) continue;
    EXPECT_EQ(Field(local, 18, 4), 0xFFFFFFFFu) << entry.name;
    EXPECT_EQ(Field(local, 22, 4), 0xFFFFFFFFu) << entry.name;
    const size_t extra = 30 + entry.name.size();
    EXPECT_EQ(Field(local, extra, 2), 1u) << entry.name;
    EXPECT_EQ(Field(local, extra + 2, 2), 16u) << entry.name;
    EXPECT_EQ(Field(local, extra + 4, 8), entry.size) << entry.name;
    EXPECT_EQ(Field(local, extra + 12, 8), entry.compressed_size) << entry.name;
  }
  EXPECT_GT(entries[9].header_offset, 0xFFFFFFFFu);
  // The directory itself lies beyond 32 bits: Zip64 end records.
  const auto size = fs::file_size(path);
  const std::string tail = ReadBytes(path, size - 98, 98);
  EXPECT_EQ(Field(tail, 0, 4), 0x06064b50u);
  EXPECT_EQ(Field(tail, 76 + 16, 4), 0xFFFFFFFFu);

  CheckCentralRecords(path, Field(tail, 48, 8), Field(tail, 40, 8), entries);
}

// The largest size at the start: 0xFFFFFFFF is the marker, so the central
// record keeps the size in a Zip64 field; the local header, written before
// the size was known, has none.
TEST(ZipLargeTest, LargestEntryNearTheStart) {
  testing::TempDir dir;
  const auto path = dir.path() / "largest.zip";
  auto writer = OpenWriter(path);
  ASSERT_NO_FATAL_FAILURE(AddLargestEntry(*writer, "zeros.bin"));
  ASSERT_TRUE(writer->StartEntry("after.txt", kSettings).has_value());
  ASSERT_TRUE(writer->WriteData("after").has_value());
  ASSERT_TRUE(writer->Finish().has_value());
  EXPECT_EQ(ReadersRefusal(path), "");
  const auto entries = ListArchive(path, false);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].size, kLargestEntry);
  const std::string local = ReadBytes(path, 0, 30);
  EXPECT_EQ(Field(local, 4, 2), 20u);
  EXPECT_EQ(Field(local, 22, 4), 0xFFFFFFFFu);
  EXPECT_EQ(Field(local, 28, 2), 0u);
  const std::string end = ReadBytes(path, fs::file_size(path) - 22, 22);
  ASSERT_EQ(Field(end, 0, 4), 0x06054b50u);
  CheckCentralRecords(path, Field(end, 16, 4), Field(end, 12, 4), entries);
}

TEST(ZipLargeTest, SourceOfFourGibibytesIsRefused) {
  testing::TestRepo repo;
  testing::TempDir out;
  repo.WriteFile("a.txt", "before");
  repo.WriteFile("huge.bin", "small when committed");
  repo.WriteFile("z.txt", "after");
  repo.Commit("three");
  // Sparse: 4,294,967,296 bytes of zeros on almost no disk.
  fs::resize_file(repo.path() / "huge.bin", std::uintmax_t{1} << 32);
  const auto result = create_zip("git", repo.path().string(), 0, (out.path() / "p.zip").string(), {});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "ZIP内データ書込失敗 (huge.bin): Large file option has not been set");
  EXPECT_EQ(ReadersRefusal(out.path() / "p.zip"), "");
  const auto entries = ListArchive(out.path() / "p.zip");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "a.txt");
  EXPECT_FALSE(fs::exists(out.path() / "manifest.txt"));
}

}  // namespace
}  // namespace quillmere
