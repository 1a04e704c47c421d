#include "lib/package/read_ahead.h"

#include <gtest/gtest.h>
#include <libdeflate.h>
#include <sys/stat.h>

#include <mutex>

#include "lib/package/zip_check.h"
#include "testing/deadline.h"
#include "testing/test_repo.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

// The bytes that `data` holds, inflated by libdeflate's decoder, or a line
// that says how its CRC-32, its size or its stream is not what the writer's
// own encoder makes of them.
std::string Inflated(const DeflatedData& data) {
  if (data.state != DeflatedData::State::kDeflated) return "(not deflated)";
  const std::span<const char> stream = data.record.subspan(data.room);
  std::string content(data.size, '\0');
  libdeflate_decompressor* const decompressor = libdeflate_alloc_decompressor();
  const libdeflate_result result = libdeflate_deflate_decompress(
      decompressor, stream.data(), stream.size(), content.data(), content.size(), nullptr);
  libdeflate_free_decompressor(decompressor);
  if (result != LIBDEFLATE_SUCCESS) return "(no whole stream)";
  if (Crc32(content) != data.crc) return "(wrong CRC-32)";
  if (Deflater().Compress(content) != std::string_view(stream.data(), stream.size())) {
    return "(another stream)";
  }
  return content;
}

// What Next gave for each path, in order: the content, "(skipped)" or "(error N)".
std::vector<std::string> ReadAll(FileReadAhead& files, size_t count) {
  std::vector<std::string> seen;
  for (size_t i = 0; i < count; ++i) {
    const ReadAheadFile file = files.Next();
    switch (file.state) {
      case ReadAheadFile::State::kRead:
        seen.push_back(Inflated(file.data));
        break;
      case ReadAheadFile::State::kSkipped:
        seen.emplace_back("(skipped)");
        break;
      default:
        seen.push_back("(error " + std::to_string(file.error) + ")");
    }
  }
  return seen;
}

class ReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sizes on both sides of the limits below and of a new buffer's size.
    const size_t sizes[] = {0, 1, 5000, 70000, 300000, 3, 2 << 20, 17, 65535, 65536, 200};
    for (size_t i = 0; i < std::size(sizes); ++i) {
      const std::string path = "d" + std::to_string(i % 3) + "/f" + std::to_string(i);
      std::string content(sizes[i], static_cast<char>('a' + i));
      if (!content.empty()) content.front() = static_cast<char>('0' + i);
      dir_.WriteFile(path, content);
      paths_.push_back(path);
      expected_.push_back(content);
    }
    ASSERT_EQ(mkfifo((dir_.path() / "fifo").c_str(), 0644), 0);
    for (const auto& [at, path] : {std::pair{2, "missing.txt"}, {5, "fifo"}, {9, "d0"}}) {
      paths_.insert(paths_.begin() + at, path);
      expected_.insert(expected_.begin() + at, "(skipped)");
    }
  }

  std::vector<std::string_view> Views() const { return {paths_.begin(), paths_.end()}; }

  testing::TempDir dir_;
  std::vector<std::string> paths_;
  std::vector<std::string> expected_;
};

// Every file comes whole, compressed as the writer's own encoder would, and in
// order, whether the reader runs ahead freely, not at all (a limit of one
// byte), or waits on a limit smaller than some files, and whether the caller
// compresses them all or threads do; the given file is left out.
TEST_F(ReadAheadTest, GivesEveryFileWholeInOrder) {
  for (const size_t compressors : {size_t{0}, size_t{1}, size_t{3}}) {
    for (const size_t limit : {size_t{1}, size_t{100000}, kReadAheadBytes, size_t{1} << 30}) {
      const SourceFolder folder(dir_.path().string(), "");
      FileReadAhead files(folder, Views(), std::nullopt, limit, compressors);
      EXPECT_EQ(ReadAll(files, paths_.size()), expected_) << limit << ", " << compressors;
      EXPECT_EQ(ReadAll(files, 2), (std::vector<std::string>{"(skipped)", "(skipped)"}))
          << limit << ", " << compressors;
    }
  }
  const SourceFolder folder(dir_.path().string(), "");
  FileReadAhead files(folder, Views(), RegularFileId((dir_.path() / paths_[3]).string()));
  std::vector<std::string> expected = expected_;
  expected[3] = "(skipped)";
  EXPECT_EQ(ReadAll(files, paths_.size()), expected);
}

// Hundreds of files through several compressing threads and a limit that
// keeps the reader waiting now and then: each still comes in its place, with
// its room for the local header.
TEST(ReadAheadManyTest, KeepsTheOrderOfManyFilesCompressedSideBySide) {
  testing::TempDir dir;
  std::vector<std::string> paths;
  std::vector<std::string> expected;
  for (size_t i = 0; i < 600; ++i) {
    paths.push_back("f" + std::to_string(i % 11) + "/n" + std::to_string(i));
    const size_t size = (i * 7919) % (i % 50 == 0 ? 300000 : 9000);
    expected.push_back(i % 3 == 0 ? testing::RandomBytes(size, static_cast<unsigned>(i))
                                  : std::string(size, static_cast<char>('a' + i % 26)));
    dir.WriteFile(paths.back(), expected.back());
  }
  const std::vector<std::string_view> views(paths.begin(), paths.end());
  for (const size_t limit : {size_t{200000}, kReadAheadBytes}) {
    const SourceFolder folder(dir.path().string(), "");
    FileReadAhead files(folder, views, std::nullopt, limit, 3);
    std::vector<std::string> seen;
    for (size_t i = 0; i < paths.size(); ++i) {
      const ReadAheadFile file = files.Next();
      EXPECT_EQ(file.data.room, LocalHeaderRoom(paths[i].size())) << paths[i];
      seen.push_back(file.state == ReadAheadFile::State::kRead ? Inflated(file.data) : "(none)");
    }
    EXPECT_TRUE(seen == expected) << limit;
  }
}

// Destroyed early, in every state of the reader (waiting on the limit, still
// reading, already done) and of the compressing threads (idle, compressing),
// it stops and joins without waiting for anything.
TEST_F(ReadAheadTest, StopsWhenDestroyedEarly) {
  const auto answer = testing::WithinSeconds(20, [&] {
    std::string seen;
    for (const size_t limit : {size_t{1}, size_t{100000}, size_t{1} << 30}) {
      for (size_t taken = 0; taken < 8; ++taken) {
        const SourceFolder folder(dir_.path().string(), "");
        FileReadAhead files(folder, Views(), std::nullopt, limit, taken % 3);
        const std::vector<std::string> got = ReadAll(files, taken);
        if (got != std::vector<std::string>(expected_.begin(), expected_.begin() + taken)) {
          seen += "wrong files after " + std::to_string(taken) + "; ";
        }
      }
    }
    return seen;
  });
  ASSERT_TRUE(answer.has_value()) << "a destructor waited";
  EXPECT_EQ(*answer, "");
}

// The reader holds one source file open at a time, and opens the next only
// after the one before was read and closed.
TEST_F(ReadAheadTest, OpensOneFileAtATime) {
  SourceFolder folder(dir_.path().string(), "");
  std::mutex mutex;
  std::vector<std::string> problems;
  folder.SetBeforeOpenForTesting([&](std::string_view relative) {
    // Descriptors in use beside the folder's own: none may be a source file.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      std::error_code error;
      const fs::path target = fs::read_symlink(entry.path(), error);
      if (error || !target.string().starts_with(dir_.path().string())) continue;
      struct stat info;
      if (stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        const std::lock_guard lock(mutex);
        problems.push_back(std::string(relative) + " opened beside " + target.string());
      }
    }
  });
  {
    FileReadAhead files(folder, Views(), std::nullopt, size_t{1} << 30);
    EXPECT_EQ(ReadAll(files, paths_.size()), expected_);
  }
  EXPECT_EQ(problems, std::vector<std::string>{});
}

}  // namespace
}  // namespace quillmere
