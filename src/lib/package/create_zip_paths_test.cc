// create_zip with outputs and changed paths that must not hang, lose data or
// reach outside the repository.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "lib/git/git_text.h"
#include "lib/git/queries.h"
#include "lib/base/unicode_text.h"
#include "lib/package/archive_texts.h"
#include "lib/package/create_zip.h"
#include "lib/package/zip_check.h"
#include "testing/deadline.h"
#include "testing/test_repo.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using testing::ListArchive;
using testing::ListedEntry;
using testing::ReadersRefusal;
using testing::Shell;
using testing::WithinSeconds;

constexpr int kSeconds = 60;

std::vector<std::string> Names(const std::vector<ListedEntry>& entries, bool raw = false) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(raw ? entry.raw_name : entry.name);
  return names;
}

class CreateZipPathsTest : public ::testing::Test {
 protected:
  // create_zip in a child with a time limit: its error text, "" on success,
  // or "(timed out)".
  std::string Pack(const std::string& output, const std::vector<std::string>& patterns = {},
                   const fs::path& repo = {}) {
    const std::string repo_path = (repo.empty() ? repo_.path() : repo).string();
    const auto answer = WithinSeconds(kSeconds, [&] {
      const auto result = create_zip("git", repo_path, 0, output, patterns);
      return result ? std::string() : result.error();
    });
    return answer ? *answer : "(timed out)";
  }
  std::string Out(const std::string& relative) const { return (out_.path() / relative).string(); }
  std::string InRepo(const std::string& relative) const {
    return (repo_.path() / relative).string();
  }

  testing::TestRepo repo_;
  testing::TempDir out_;
};

TEST_F(CreateZipPathsTest, OutputThatIsNoRegularFileIsRefusedAtOnce) {
  repo_.WriteFile("a.txt", "a");
  repo_.Commit("one");
  ASSERT_EQ(mkfifo(Out("pipe.zip").c_str(), 0644), 0);
  ASSERT_EQ(mkfifo(Out("read-pipe.zip").c_str(), 0644), 0);
  // A reader waits on this one, so that opening it for writing would succeed.
  const int reader = open(Out("read-pipe.zip").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, Out("socket.zip").c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const bool dev_manifest_before = fs::exists("/dev/manifest.txt");

  const struct {
    std::string output;
    std::string detail;
  } cases[] = {
      {Out("pipe.zip"), "Illegal seek (os error 29)"},
      {Out("read-pipe.zip"), "Illegal seek (os error 29)"},
      {Out("socket.zip"), "Illegal seek (os error 29)"},
      {"/dev/null", "Operation not supported (os error 95)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Pack(c.output), "ZIPファイルの作成に失敗しました (" + c.output + "): " + c.detail);
  }
  char byte;
  EXPECT_LE(read(reader, &byte, 1), 0) << "bytes reached the pipe";
  close(reader);
  close(listener);
  EXPECT_FALSE(fs::exists(Out("manifest.txt")));
  EXPECT_EQ(fs::exists("/dev/manifest.txt"), dev_manifest_before);

  // A named pipe where the manifest goes: the archive is complete, the
  // manifest refused at once.
  ASSERT_EQ(mkfifo(Out("manifest.txt").c_str(), 0644), 0);
  EXPECT_EQ(Pack(Out("p.zip")), "manifest.txtの書き込みに失敗しました: Illegal seek (os error 29)");
  EXPECT_EQ(ReadersRefusal(Out("p.zip")), "");
  EXPECT_EQ(Names(ListArchive(Out("p.zip"))), (std::vector<std::string>{"a.txt", "readme.txt"}));
}

TEST_F(CreateZipPathsTest, ManifestAsOutputIsRefusedBeforeAnythingIsWritten) {
  repo_.WriteFile("a.txt", "a");
  repo_.Commit("one");
  out_.WriteFile("manifest.txt", "older");
  fs::create_symlink("manifest.txt", out_.path() / "link.zip");
  fs::create_hard_link(out_.path() / "manifest.txt", out_.path() / "hard.zip");
  fs::create_directory(out_.path() / "sub");
  // Links that lead to a manifest not written yet, either way round: the
  // archive would be written through them and then lost under the manifest.
  fs::create_directories(out_.path() / "fresh/s");
  fs::create_symlink("manifest.txt", out_.path() / "fresh/p.zip");
  fs::create_symlink("s/../manifest.txt", out_.path() / "fresh/dotdot.zip");
  fs::create_symlink("p.zip", out_.path() / "fresh/chain.zip");
  fs::create_symlink(Out("fresh/manifest.txt"), out_.path() / "fresh/absolute.zip");
  fs::create_directory(out_.path() / "back");
  fs::create_symlink("p.zip", out_.path() / "back/manifest.txt");
  fs::create_directory_symlink("fresh", out_.path() / "fresh-alias");
  for (const std::string& output :
       {Out("manifest.txt"), Out("./manifest.txt"), Out("sub/../manifest.txt"), Out("link.zip"),
        Out("hard.zip"), Out("new/manifest.txt"), Out("fresh/p.zip"), Out("fresh/dotdot.zip"),
        Out("fresh/chain.zip"), Out("fresh/absolute.zip"), Out("fresh-alias/p.zip"),
        Out("back/p.zip")}) {
    EXPECT_EQ(Pack(output), "出力先がmanifest.txtと同じファイルです: " + output);
  }
  EXPECT_EQ(out_.ReadFile("manifest.txt"), "older");
  EXPECT_FALSE(fs::exists(Out("new")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Out("fresh/manifest.txt"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(Out("back/p.zip"))));

  const fs::path previous = fs::current_path();
  fs::current_path(out_.path());
  const std::string bare = Pack("manifest.txt");
  fs::current_path(previous);
  EXPECT_EQ(bare, "出力先がmanifest.txtと同じファイルです: manifest.txt");
  EXPECT_EQ(out_.ReadFile("manifest.txt"), "older");
}

TEST_F(CreateZipPathsTest, OutputOnAFileToBePackedIsRefusedAndTheFileKept) {
  repo_.WriteFile("a.txt", "a");
  repo_.WriteFile("out.zip", "precious bytes");
  repo_.Commit("out.zip is a changed file");
  fs::create_symlink(InRepo("out.zip"), out_.path() / "link.zip");
  fs::create_hard_link(InRepo("out.zip"), out_.path() / "hard.zip");
  fs::create_directory(repo_.path() / "sub");
  for (const std::string& output : {InRepo("out.zip"), InRepo("./out.zip"),
                                    repo_.path().string() + "//sub/../out.zip", Out("link.zip"),
                                    Out("hard.zip")}) {
    EXPECT_EQ(Pack(output), "出力先が梱包するファイルと同じです: " + output);
    EXPECT_EQ(repo_.ReadFile("out.zip"), "precious bytes") << output;
  }
  EXPECT_FALSE(fs::exists(InRepo("manifest.txt")));

  // Excluded, it is not packed, so it is overwritable like any other file.
  ASSERT_EQ(Pack(InRepo("out.zip"), {".zip"}), "");
  EXPECT_EQ(ReadersRefusal(InRepo("out.zip")), "");
  EXPECT_EQ(Names(ListArchive(InRepo("out.zip"))), (std::vector<std::string>{"a.txt", "readme.txt"}));
}

TEST_F(CreateZipPathsTest, ArchiveCreatedAtAChangedPathIsNotPackedIntoItself) {
  repo_.WriteFile("a.txt", "a");
  repo_.WriteFile("gone.zip", "committed, then removed");
  repo_.Commit("gone.zip is a changed file");
  fs::remove(InRepo("gone.zip"));
  fs::create_symlink(InRepo("gone.zip"), out_.path() / "link.zip");
  // The output itself, and a link to it from elsewhere (the manifest then
  // goes beside the link).
  const struct {
    std::string output;
    std::string manifest;
  } cases[] = {{InRepo("gone.zip"), InRepo("manifest.txt")},
               {Out("link.zip"), Out("manifest.txt")}};
  const auto commit = get_commit_info("git", repo_.path().string(), 0);
  ASSERT_TRUE(commit.has_value());
  for (const auto& c : cases) {
    fs::remove(InRepo("gone.zip"));
    ASSERT_EQ(Pack(c.output), "") << c.output;
    EXPECT_EQ(ReadersRefusal(InRepo("gone.zip")), "") << c.output;
    const auto entries = ListArchive(InRepo("gone.zip"));
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"a.txt", "readme.txt"})) << c.output;
    EXPECT_NE(entries.back().content.find("Files  : 1\n"), std::string::npos) << c.output;
    std::ifstream manifest(c.manifest, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(manifest), {}),
              build_manifest_text(*commit, {"a.txt"}))
        << c.output;
    fs::remove(c.manifest);
  }
}

TEST_F(CreateZipPathsTest, ManifestOnAFileToBePackedIsRefusedAndTheFileKept) {
  repo_.WriteFile("a.txt", "a");
  repo_.WriteFile("manifest.txt", "the repository's own manifest");
  repo_.Commit("manifest.txt is a changed file");
  out_.WriteFile("linked/.keep", "");
  fs::create_symlink(InRepo("manifest.txt"), out_.path() / "linked/manifest.txt");
  out_.WriteFile("hard/.keep", "");
  fs::create_hard_link(InRepo("manifest.txt"), out_.path() / "hard/manifest.txt");
  const struct {
    std::string output;
    std::string manifest;
  } cases[] = {{InRepo("p.zip"), InRepo("manifest.txt")},
               {Out("linked/p.zip"), Out("linked/manifest.txt")},
               {Out("hard/p.zip"), Out("hard/manifest.txt")}};
  for (const auto& c : cases) {
    EXPECT_EQ(Pack(c.output), "出力先が梱包するファイルと同じです: " + c.manifest);
    EXPECT_FALSE(fs::exists(c.output)) << c.output;
    EXPECT_EQ(repo_.ReadFile("manifest.txt"), "the repository's own manifest") << c.output;
  }

  // Excluded, it is not packed, so it is overwritable like any other file.
  ASSERT_EQ(Pack(InRepo("p.zip"), {"manifest"}), "");
  EXPECT_EQ(Names(ListArchive(InRepo("p.zip"))), (std::vector<std::string>{"a.txt", "readme.txt"}));
  EXPECT_TRUE(repo_.ReadFile("manifest.txt").starts_with("Commit ID: "));
}

TEST_F(CreateZipPathsTest, NamesThatGitQuotesArePackedUnderTheirOwnBytes) {
  // Git's order is the bytes' order.
  const std::vector<std::string> names = {
      "a\"b.txt",   "back\\slash.txt",   "bell\a.txt",      "caf\xe9.txt",   "carriage\rreturn.txt",
      "del\x7f.txt", "line\nbreak.txt", "plain.txt",       "tab\there.txt", "x\"excluded.txt",
  };
  for (const std::string& name : names) repo_.WriteFile(name, "content of " + name);
  repo_.Commit("names");
  // The first pattern matches a name only, the second only Git's quoted form.
  const std::vector<std::string> patterns = {"x\"e", "\\t"};

  ASSERT_EQ(Pack(Out("p.zip"), patterns), "");
  EXPECT_EQ(ReadersRefusal({Out("p.zip")}, {"unzip -t", "zipfile", "7z t"}), "");
  const auto entries = ListArchive(Out("p.zip"));
  std::vector<std::string> expected(names.begin(), names.end() - 1);
  for (std::string& name : expected) std::replace(name.begin(), name.end(), '\\', '/');
  expected.push_back("readme.txt");
  ASSERT_EQ(Names(entries, true), expected);
  for (size_t i = 0; i + 1 < entries.size(); ++i) {
    EXPECT_EQ(entries[i].content, "content of " + names[i]) << i;
    EXPECT_EQ(entries[i].flags, 0u) << i;
  }

  // The lists show what Git printed, decoded, the quoted forms included.
  std::vector<std::string> printed;
  for (const std::string& line :
       output_lines(repo_.Git("-c core.quotePath=false show --name-only --pretty="))) {
    printed.push_back(DecodeUtf8(line));
  }
  ASSERT_EQ(printed.size(), names.size());
  EXPECT_EQ(printed[0], "\"a\\\"b.txt\"");
  EXPECT_EQ(printed[8], "\"tab\\there.txt\"");
  printed.pop_back();
  const auto commit = get_commit_info("git", repo_.path().string(), 0);
  ASSERT_TRUE(commit.has_value());
  const std::string readme = entries.back().content;
  const size_t date = readme.find("Date   : ") + 9;
  EXPECT_EQ(readme, build_readme_text(*commit, readme.substr(date, 19), patterns, printed));
  EXPECT_EQ(out_.ReadFile("manifest.txt"), build_manifest_text(*commit, printed));
}

TEST_F(CreateZipPathsTest, PathBeyondTheSystemsLimitWithItsRepositoryIsPacked) {
  // The repository path and the relative path together pass 4,096 bytes; the
  // relative path alone does not, as Git itself must reach the file.
  const std::string deep_folder = std::string(250, 'r') + "/" + std::string(250, 's');
  std::string relative;
  for (int i = 0; i < 15; ++i) relative += std::string(250, static_cast<char>('a' + i)) + "/";
  relative += "file.txt";
  // Deeper than the system's limit: removed by a program that walks by handles.
  struct Remover {
    fs::path folder;
    ~Remover() { Shell(folder, "rm -rf " + std::string(250, 'r')); }
  } remover{out_.path()};
  Shell(out_.path(), "mkdir -p " + deep_folder + " && cd " + deep_folder +
                         " && git init -q -b main repo && cd repo && "
                         "git config user.name T && git config user.email t@example.invalid && "
                         "mkdir -p $(dirname " + relative + ") && printf long > " + relative +
                         " && printf short > short.txt && git add -A && git commit -q -m deep");
  const fs::path repo = out_.path() / deep_folder / "repo";
  ASSERT_GT(repo.string().size() + 1 + relative.size(), 4096u);
  ASSERT_EQ(Pack(Out("p.zip"), {}, repo), "");
  const auto entries = ListArchive(Out("p.zip"));
  ASSERT_EQ(Names(entries), (std::vector<std::string>{relative, "short.txt", "readme.txt"}));
  EXPECT_EQ(entries[0].content, "long");
  EXPECT_EQ(ReadersRefusal({Out("p.zip")}, {"unzip -t", "zipfile", "7z t"}), "");
}

TEST_F(CreateZipPathsTest, LinksArePackedOnlyWhenTheyStayInsideTheRepository) {
  testing::TempDir elsewhere;
  elsewhere.WriteFile("private.txt", "a private file of the user's");
  repo_.WriteFile("src/a.c", "inside");
  const fs::path real_repo = fs::canonical(repo_.path());
  fs::create_symlink(elsewhere.path() / "private.txt", repo_.path() / "outside");
  fs::create_symlink("../" + elsewhere.path().filename().string() + "/private.txt",
                     repo_.path() / "relative-outside");
  fs::create_symlink("src/a.c", repo_.path() / "inside");
  fs::create_symlink(real_repo / "src/a.c", repo_.path() / "absolute-inside");
  repo_.Commit("links");
  ASSERT_EQ(Pack(Out("p.zip")), "");
  const auto entries = ListArchive(Out("p.zip"));
  ASSERT_EQ(Names(entries), (std::vector<std::string>{"absolute-inside", "inside", "src/a.c",
                                                      "readme.txt"}));
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(entries[i].content, "inside") << entries[i].name;
  EXPECT_EQ(out_.ReadFile("manifest.txt").find("outside"), std::string::npos);
  EXPECT_NE(entries.back().content.find("Files  : 3\n"), std::string::npos);
}

}  // namespace
}  // namespace quillmere
