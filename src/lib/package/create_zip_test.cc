#include "lib/package/create_zip.h"

#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "lib/git/queries.h"
#include "lib/package/archive_texts.h"
#include "lib/package/zip_check.h"
#include "testing/test_repo.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::ListArchive;
using testing::ListedEntry;
using testing::ReadersRefusal;
using testing::Shell;

std::vector<std::string> Names(const std::vector<ListedEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

// The error text, or "" on success, so that a failure shows the text.
std::string ErrorOf(const std::expected<void, std::string>& result) {
  return result ? std::string() : result.error();
}

class CreateZipTest : public ::testing::Test {
 protected:
  std::string Pack(const std::string& output, const std::vector<std::string>& patterns = {},
                   std::uint32_t offset = 0) {
    return ErrorOf(create_zip("git", repo_.path().string(), offset, output, patterns));
  }
  std::string Out(const std::string& relative) const { return (out_.path() / relative).string(); }

  testing::TestRepo repo_;
  testing::TempDir out_;
};

TEST_F(CreateZipTest, PacksTheWorkingCopyOfTheChangedFiles) {
  repo_.WriteFile("old.txt", "to be deleted");
  repo_.WriteFile("src/main.c", "v1");
  repo_.Commit("first");
  repo_.WriteFile("src/main.c", "v2");
  for (const char* name : {"guide/Intro.pdf", "src/Document.txt", "docs/readme.md", "adocument",
                           "empty.txt", "日本.txt"}) {
    repo_.WriteFile(name, name == std::string("empty.txt") ? "" : name);
  }
  Shell(repo_.path(), "rm old.txt && ln -s src/main.c link.txt && ln -s src linkdir && "
                      "ln -s nowhere broken");
  repo_.Commit("Second: 変更");
  repo_.WriteFile("src/main.c", "v3 in the working copy");
  const std::vector<std::string> patterns = {" .PDF ", "doc"};

  ASSERT_EQ(Pack(Out("p.zip"), patterns), "");
  EXPECT_EQ(ReadersRefusal(Out("p.zip")), "");
  const auto entries = ListArchive(Out("p.zip"));
  // Git's order; excluded paths, the deleted one and links to a folder or to
  // nothing are left out; readme.txt comes last.
  const std::vector<std::string> included = {"empty.txt", "link.txt", "src/main.c", "日本.txt"};
  std::vector<std::string> expected_names = included;
  expected_names.push_back("readme.txt");
  ASSERT_EQ(Names(entries), expected_names);
  EXPECT_EQ(entries[0].content, "");
  EXPECT_EQ(entries[1].content, "v3 in the working copy");
  EXPECT_EQ(entries[2].content, "v3 in the working copy");
  EXPECT_EQ(entries[3].flags, 0x800u);
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.date_time, entries[0].date_time) << entry.name;
    EXPECT_EQ(entry.date_time[5] % 2, 0) << entry.name;
    EXPECT_EQ(entry.external_attr, 0100755ull << 16) << entry.name;
  }

  const auto commit = get_commit_info("git", repo_.path().string(), 0);
  ASSERT_TRUE(commit.has_value());
  const std::string readme = entries.back().content;
  std::smatch date;
  ASSERT_TRUE(std::regex_search(readme, date, std::regex("\nDate   : (\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)\n")))
      << readme;
  EXPECT_EQ(readme, build_readme_text(*commit, date[1], patterns, included));
  EXPECT_EQ(out_.ReadFile("manifest.txt"), build_manifest_text(*commit, included));
  EXPECT_NE(readme.find("Message: Second: 変更\n"), std::string::npos);
}

TEST_F(CreateZipTest, OutputPaths) {
  repo_.WriteFile("a.txt", "a");
  repo_.Commit("one");
  out_.WriteFile("file", "a regular file");
  out_.WriteFile("old/p.zip", std::string(100000, 'j'));
  out_.WriteFile("old/manifest.txt", "old manifest that is longer than the new one\n\n\n\n\n\n");
  const struct {
    const char* name;
    std::string output;   // as typed
    std::string archive;  // where it lands, "" when it fails
    std::string error;
  } cases[] = {
      {"missing folder chain", Out("new/a/b/p.zip"), Out("new/a/b/p.zip"), ""},
      {"blanks and quotes", " \"'" + Out("q.zip") + "'\"\t", Out("q.zip"), ""},
      {"replaces archive and manifest", Out("old/p.zip"), Out("old/p.zip"), ""},
      {"parent is a file", " " + Out("file/p.zip"), "",
       "ZIPファイルの作成に失敗しました (" + Out("file/p.zip") + "): Not a directory (os error 20)"},
      {"folder as output", Out("old"), "",
       "ZIPファイルの作成に失敗しました (" + Out("old") + "): Is a directory (os error 21)"},
      {"NUL inside", Out("x.zip") + std::string(1, '\0') + ".txt", "",
       "ZIPファイルの作成に失敗しました (" + Out("x.zip") + std::string(1, '\0') +
           ".txt): Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pack(c.output), c.error) << c.name;
    if (!c.error.empty()) continue;
    EXPECT_EQ(ReadersRefusal(c.archive), "") << c.name;
    EXPECT_EQ(Names(ListArchive(c.archive)), (std::vector<std::string>{"a.txt", "readme.txt"}))
        << c.name;
    const std::string manifest = out_.ReadFile(fs::path(c.archive).parent_path() / "manifest.txt");
    EXPECT_TRUE(manifest.ends_with("\nIncluded Files:\n- a.txt\n")) << c.name << ": " << manifest;
  }
  EXPECT_FALSE(fs::exists(Out("file/manifest.txt")));
  EXPECT_FALSE(fs::exists(Out("x.zip")));
}

TEST_F(CreateZipTest, BareFileNameLandsInTheCurrentFolder) {
  repo_.WriteFile("a.txt", "a");
  repo_.Commit("one");
  const fs::path previous = fs::current_path();
  fs::current_path(out_.path());
  const std::string error = Pack("bare.zip", {"", "zz"});
  fs::current_path(previous);
  ASSERT_EQ(error, "");
  EXPECT_EQ(Names(ListArchive(Out("bare.zip"))), (std::vector<std::string>{"a.txt", "readme.txt"}));
  EXPECT_TRUE(out_.ReadFile("manifest.txt").ends_with("- a.txt\n"));
}

TEST_F(CreateZipTest, EverythingExcludedLeavesOnlyTheReadme) {
  repo_.WriteFile("a.pdf", "a");
  repo_.WriteFile("b.PDF", "b");
  repo_.Commit("pdfs");
  ASSERT_EQ(Pack(Out("p.zip"), {".pdf"}), "");
  const auto entries = ListArchive(Out("p.zip"));
  ASSERT_EQ(Names(entries), std::vector<std::string>{"readme.txt"});
  EXPECT_NE(entries[0].content.find("Files  : 0\nExclude: .pdf\n\n" + std::string(40, '-') + "\n" +
                                    std::string(40, '-') + "\n"),
            std::string::npos);
  EXPECT_TRUE(out_.ReadFile("manifest.txt").ends_with("Included Files:\n"));
}

TEST_F(CreateZipTest, NoCommitThereWritesNothing) {
  repo_.WriteFile("a.txt", "a");
  repo_.Commit("one");
  EXPECT_EQ(Pack(Out("new/p.zip"), {}, 1), "指定されたコミットが存在しません");
  EXPECT_FALSE(fs::exists(Out("new")));
}

TEST_F(CreateZipTest, ChangedReadmeCollidesAndLeavesAReadableArchive) {
  repo_.WriteFile("a.txt", "a");
  repo_.WriteFile("docs/readme.txt", "nested");
  repo_.WriteFile("README.txt", "capitals");
  repo_.WriteFile("readme.txt", "the repository's own");
  repo_.Commit("readmes");
  out_.WriteFile("manifest.txt", "older");
  EXPECT_EQ(Pack(Out("p.zip")),
            "Failed to add readme.txt to ZIP: invalid Zip archive: Duplicate filename");
  EXPECT_EQ(ReadersRefusal(Out("p.zip")), "");
  const auto entries = ListArchive(Out("p.zip"));
  ASSERT_EQ(Names(entries),
            (std::vector<std::string>{"README.txt", "a.txt", "docs/readme.txt", "readme.txt"}));
  EXPECT_EQ(entries[3].content, "the repository's own");
  EXPECT_EQ(out_.ReadFile("manifest.txt"), "older");
}

// Runs `body` in a child process that lacks the power to bypass file
// permissions (as root, by dropping that capability), and gives back what it
// returned; "skip: " and a reason when the capability cannot be dropped.
std::string InChildWithoutPermissionOverride(const std::function<std::string()>& body) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return "skip: no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_ends[0]);
    std::string answer;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    bool dropped = syscall(SYS_capget, &header, data) == 0;
    for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
      const std::uint32_t bit = 1u << (cap % 32);
      data[cap / 32].effective &= ~bit;
      data[cap / 32].permitted &= ~bit;
      data[cap / 32].inheritable &= ~bit;
      if (geteuid() == 0) dropped = dropped && prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) == 0;
    }
    dropped = dropped && syscall(SYS_capset, &header, data) == 0;
    answer = dropped ? body() : "skip: cannot drop CAP_DAC_OVERRIDE: " + std::string(strerror(errno));
    (void)!write(pipe_ends[1], answer.data(), answer.size());
    _exit(0);
  }
  close(pipe_ends[1]);
  std::string answer;
  char buffer[4096];
  ssize_t got;
  while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<size_t>(got));
  close(pipe_ends[0]);
  waitpid(child, nullptr, 0);
  return answer;
}

TEST_F(CreateZipTest, UnreadableSourceStopsWithTheAccessRefusal) {
  repo_.WriteFile("a.txt", "before");
  repo_.WriteFile("secret.txt", "unreadable");
  repo_.WriteFile("z.txt", "after");
  repo_.Commit("three");
  fs::permissions(repo_.path() / "secret.txt", fs::perms::none);
  const std::string answer = InChildWithoutPermissionOverride([&] {
    return Pack(Out("p.zip"));
  });
  if (answer.starts_with("skip: ")) GTEST_SKIP() << answer.substr(6);
  EXPECT_EQ(answer,
            "アクセスが拒否されました。ファイルが他で開かれている可能性があります (secret.txt): "
            "Permission denied (os error 13)");
  EXPECT_EQ(ReadersRefusal(Out("p.zip")), "");
  EXPECT_EQ(Names(ListArchive(Out("p.zip"))), std::vector<std::string>{"a.txt"});
  EXPECT_FALSE(fs::exists(Out("manifest.txt")));
}

TEST_F(CreateZipTest, FullDiskLeavesAReadableArchiveOfTheEntriesBefore) {
  repo_.WriteFile("a.txt", std::string(3000, 'a'));
  repo_.Commit("small");
  Shell(repo_.path(), "head -c 600000 /dev/urandom > b.bin && head -c 10 /dev/urandom > c.bin");
  repo_.Commit("random");
  repo_.WriteFile("a.txt", "changed");
  Shell(repo_.path(), "git rm -q --cached b.bin c.bin && git commit -q -m none && "
                      "git add b.bin c.bin a.txt && git commit -q -m 'a and the random files'");
  const fs::path disk = out_.path() / "disk";
  fs::create_directory(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs: " << strerror(errno);
  }
  EXPECT_EQ(Pack((disk / "p.zip").string()), "ZIP内データ書込失敗 (b.bin): No space left on device (os error 28)");
  EXPECT_EQ(ReadersRefusal(disk / "p.zip"), "");
  const auto entries = ListArchive(disk / "p.zip");
  EXPECT_EQ(Names(entries), std::vector<std::string>{"a.txt"});
  EXPECT_FALSE(fs::exists(disk / "manifest.txt"));
  umount(disk.c_str());
}

// A disk of 2 MiB that runs out within the last few hundred bytes of the
// archive: in the write of pad.bin, of tail.bin or of readme.txt (each entry
// goes out with its header in one write, so starting an entry never meets a
// full disk), or the directory. What is left is a readable ZIP of the complete
// entries whose directory fits on the disk after them.
TEST_F(CreateZipTest, DiskFullInTheLastBytesLeavesAReadableArchive) {
  constexpr std::uint64_t kDisk = 2 << 20;
  repo_.WriteFile("pad.bin", "");
  repo_.WriteFile("tail.bin", testing::RandomBytes(120, 7));
  repo_.Commit("two files");
  const fs::path disk = out_.path() / "disk";
  fs::create_directory(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=2m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs of 2 MiB: " << strerror(errno);
  }
  struct Unmount {
    fs::path folder;
    ~Unmount() { umount(folder.c_str()); }
  } unmount{disk};

  // Where the archive of a pad.bin of `size` bytes ends, and where tail.bin starts.
  const std::string whole = Out("whole.zip");
  const auto layout = [&](std::size_t size) {
    repo_.WriteFile("pad.bin", testing::RandomBytes(size, 1));
    EXPECT_EQ(Pack(whole), "");
    return std::pair{fs::file_size(whole), ListArchive(whole, false).at(1).header_offset};
  };
  const std::size_t probe = kDisk - 1000;
  const auto [probe_end, probe_tail] = layout(probe);
  const std::size_t first = probe + (kDisk - probe_end) - 20;
  const std::size_t last = probe + (kDisk - probe_tail) + 30;
  ASSERT_LT(last - first, 2000u) << "the layout is not what the sweep expects";
  std::vector<fs::path> left, references;
  std::vector<std::string> errors;
  for (std::size_t size = first; size < last; size += 17) {
    layout(size);
    references.push_back(Out("whole-" + std::to_string(size) + ".zip"));
    fs::rename(whole, references.back());
    for (const auto& entry : fs::directory_iterator(disk)) fs::remove(entry.path());
    errors.push_back(Pack((disk / "p.zip").string()));
    EXPECT_LE(fs::file_size(disk / "p.zip"), kDisk);
    left.push_back(Out("left-" + std::to_string(size) + ".zip"));
    fs::copy_file(disk / "p.zip", left.back());
  }

  EXPECT_EQ(ReadersRefusal(left, {"unzip -t", "zipfile", "7z t"}), "");
  const auto left_lists = testing::ListArchives(left, false);
  const auto reference_lists = testing::ListArchives(references, false);
  std::set<std::string> failures;
  for (size_t i = 0; i < left.size(); ++i) {
    const auto& reference = reference_lists[i];
    ASSERT_EQ(reference.size(), 3u);
    // The room that the archive of the first j entries takes.
    std::uint64_t records = 0;
    size_t fitting = 0;
    for (size_t j = 1; j <= 3; ++j) {
      records += 46 + reference[j - 1].name.size();
      const std::uint64_t end = j < 3 ? reference[j].header_offset
                                      : fs::file_size(references[i]) - 22 - records;
      if (end + records + 22 <= kDisk) fitting = j;
    }
    const std::string& error = errors[i];
    failures.insert(error.substr(0, error.find(": ")));
    const bool complete = error.empty() || error.starts_with("manifest.txt");
    const size_t expected = complete ? 3 : std::min<size_t>(fitting, 2);
    ASSERT_EQ(left_lists[i].size(), expected) << left[i] << ": " << error;
    for (size_t j = 0; j < expected; ++j) {
      EXPECT_EQ(left_lists[i][j].name, reference[j].name) << left[i];
      EXPECT_EQ(left_lists[i][j].size, reference[j].size) << left[i];
      EXPECT_EQ(left_lists[i][j].header_offset, reference[j].header_offset) << left[i];
    }
  }
  for (const char* failure :
       {"ZIP内データ書込失敗 (pad.bin)", "ZIP内データ書込失敗 (tail.bin)",
        "Failed to write readme.txt to ZIP", "Failed to finish ZIP", "manifest.txtの書き込みに失敗しました"}) {
    EXPECT_TRUE(failures.contains(failure)) << "no run failed with " << failure;
  }
}

}  // namespace
}  // namespace quillmere
