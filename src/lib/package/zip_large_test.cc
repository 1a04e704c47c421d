// Archives at the format's limits: 65,536 entries, local headers beyond 4 GiB
// and a source file of 4 GiB. Slow and disk-hungry, so labelled "large".
#include <gtest/gtest.h>

#include "lib/package/create_zip.h"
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
