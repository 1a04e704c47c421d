/*
 * Exercises FsFacility through its Call entry point, with CheckFsPath and the built-in command
 * allow-list as the path rule, and a background runner that runs each task at once, so every reply
 * arrives before Call returns. Each test builds a temporary folder holding a picked sub-folder, a
 * file outside it and a link. It grants entries through the PathAllowance the rule shares, then
 * compares answers and exact error texts. Some tests call the fs_operations functions directly
 * with a resolved path that still holds a link, to show that opening follows none. A last test
 * covers how DecodeUtf8 replaces ill-formed bytes.
 */
#include "host/facilities/fs_facility.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "config/call_gate.h"
#include "host/facilities/fs_operations.h"
#include "lib/base/unicode_text.h"
#include "testing/deadline.h"
#include "testing/test_repo.h"

namespace quillmere::host {
namespace {

using nlohmann::json;
using quillmere::testing::TempDir;

class FsFacilityTest : public ::testing::Test {
 protected:
  // The allowance is shared with the rule's lambda, so a grant made through allowance_ after Setup
  // counts for every later call; until a test calls AllowFolderEntries nothing is granted, which
  // the first test relies on.
  FsFacilityTest() : allowance_(std::make_shared<PathAllowance>()), fs_(std::make_shared<ResourceTable>()) {
    FacilityEnvironment environment;
    environment.allowance = allowance_;
    // The host's rule with the allow-list's empty scopes: only the allowance passes.
    environment.check_fs_path = [allowance = allowance_,
                                 list = BuiltInCommandAllowList().value()](std::string_view path) {
      return CheckFsPath(*allowance, list, path);
    };
    // Running each task on the calling thread makes Call synchronous, which the Call helper needs:
    // it reads answer as soon as fs_.Call returns.
    environment.run_in_background = [](std::function<void()> task) { task(); };
    // Setup hands the path rule and the runner to the facility, so it must come before any Call.
    EXPECT_TRUE(fs_.Setup(environment).has_value());
    // notes.txt mixes a CRLF break, an LF break, an empty line and a last line with no break,
    // which the line tests step through.
    folder_.WriteFile("picked/notes.txt", "first\r\nsecond\n\nlast");
    folder_.WriteFile("picked/sub/deep.txt", "deep");
    folder_.WriteFile("secret.txt", "secret");
    // The relative target resolves inside picked, so this link stays within the granted folder;
    // later tests contrast it with links that lead out.
    std::filesystem::create_symlink("notes.txt", folder_.path() / "picked" / "link");
  }

  FacilityResult Call(std::string_view operation, const json& args) {
    // If the reply never ran, the result becomes the error "no answer", so a test comparing error
    // texts still has something to show.
    std::optional<FacilityResult> answer;
    EXPECT_TRUE(fs_.Call(operation, args, [&](FacilityResult result) { answer = std::move(result); }))
        << operation;
    return answer.value_or(std::unexpected("no answer"));
  }
  // The call's error text, or what it answered instead.
  std::string Error(std::string_view operation, const json& args) {
    const FacilityResult result = Call(operation, args);
    return result ? "answered " + result->dump() : result.error();
  }
  // Absolute paths under the temporary folder, since the rule judges the path as sent and the
  // tests compare error messages against these exact strings.
  std::string Path(const std::string& relative) const { return (folder_.path() / relative).string(); }

  TempDir folder_;
  std::shared_ptr<PathAllowance> allowance_;
  FsFacility fs_;
};

// With no grant at all, every operation is refused, and the refused mkdir must not create its
// folder.
TEST_F(FsFacilityTest, EveryOperationRefusesAPathNeverPicked) {
  const std::string path = Path("picked/notes.txt");
  for (const char* operation :
       {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines"}) {
    EXPECT_EQ(Call(operation, {{"path", path}}).error(), "forbidden path: " + path) << operation;
  }
  EXPECT_EQ(Call("mkdir", {{"path", Path("made")}, {"options", {{"recursive", true}}}}).error(),
            "forbidden path: " + Path("made"));
  EXPECT_FALSE(std::filesystem::exists(Path("made")));
}

TEST_F(FsFacilityTest, PickedFolderOpensItsListingAndDirectEntriesOnly) {
  // AllowFolderEntries grants the folder's listing and its direct entries, nothing deeper.
  allowance_->AllowFolderEntries(Path("picked"));
  json listing = Call("read_dir", {{"path", Path("picked")}}).value();
  // The listing's order is not fixed, so it is sorted by name before the comparison.
  std::sort(listing.begin(), listing.end(),
            [](const json& a, const json& b) { return a["name"] < b["name"]; });
  // link shows as a symlink, not as the file it leads to, because entries are inspected without
  // following links.
  EXPECT_EQ(listing, json::parse(R"([
    {"name": "link", "isDirectory": false, "isFile": false, "isSymlink": true},
    {"name": "notes.txt", "isDirectory": false, "isFile": true, "isSymlink": false},
    {"name": "sub", "isDirectory": true, "isFile": false, "isSymlink": false}])"));
  EXPECT_EQ(Call("read_text_file", {{"path", Path("picked/notes.txt")}}).value(), "first\r\nsecond\n\nlast");
  // A missing direct entry answers false rather than forbidden, since the entry itself lies within
  // the grant.
  EXPECT_EQ(Call("exists", {{"path", Path("picked/missing")}}).value(), false);
  EXPECT_EQ(Call("exists", {{"path", Path("picked/sub")}}).value(), true);

  // Nothing below a sub-folder, and no way out through "..".
  for (const std::string& path : {Path("picked/sub/deep.txt"), Path("picked/sub/../../secret.txt"),
                                  Path("picked/.."), Path("picked/../secret.txt")}) {
    const std::string error = Call("read_text_file", {{"path", path}}).error();
    EXPECT_TRUE(error.starts_with("forbidden path: ")) << path << ": " << error;
  }
}

// Links among the picked entries are judged by where they lead: pw and etc lead outside and deeper
// leads two levels down, so all three are refused although their own names are direct entries.
TEST_F(FsFacilityTest, LinksLeadNowhereThePickDidNotAllow) {
  folder_.WriteFile("outside/secret.txt", "secret");
  std::filesystem::create_symlink(Path("secret.txt"), Path("picked/pw"));
  std::filesystem::create_symlink("../outside", Path("picked/etc"));
  std::filesystem::create_symlink("sub/deep.txt", Path("picked/deeper"));
  // dangling leads to a missing entry outside; the recursive mkdir must refuse it rather than
  // create outside/missing through the link.
  std::filesystem::create_symlink("../outside/missing", Path("picked/dangling"));
  allowance_->AllowFolderEntries(Path("picked"));

  for (const char* operation : {"exists", "read_dir", "read_file", "read_text_file", "read_text_file_lines"}) {
    for (const std::string& path : {Path("picked/pw"), Path("picked/etc"), Path("picked/deeper")}) {
      EXPECT_EQ(Error(operation, {{"path", path}}), "forbidden path: " + path) << operation << " " << path;
    }
  }
  EXPECT_EQ(Error("mkdir", {{"path", Path("picked/dangling")}, {"options", {{"recursive", true}}}}),
            "forbidden path: " + Path("picked/dangling"));
  EXPECT_FALSE(std::filesystem::exists(Path("outside/missing")));
  // A link to an entry of the same folder still reads it.
  EXPECT_EQ(Call("read_text_file", {{"path", Path("picked/link")}}).value(), "first\r\nsecond\n\nlast");
  EXPECT_EQ(Call("exists", {{"path", Path("picked/link")}}).value(), true);
}

// Paths with "." or ".." components are refused even where they resolve to the granted notes.txt,
// and the message repeats the path exactly as sent.
TEST_F(FsFacilityTest, JudgesThePathAsSentAndNamesIt) {
  allowance_->AllowFolderEntries(Path("picked"));
  for (const std::string& path : {Path("picked/sub/../notes.txt"), Path("picked/./notes.txt"),
                                  Path("picked/notes.txt/.."), Path("picked/sub/..")}) {
    EXPECT_EQ(Error("read_text_file", {{"path", path}}), "forbidden path: " + path) << path;
  }
  // Repeated and trailing separators name the same entry.
  EXPECT_EQ(Call("read_text_file", {{"path", Path("picked//notes.txt")}}).value(), "first\r\nsecond\n\nlast");
  EXPECT_EQ(Call("exists", {{"path", Path("picked/sub/")}}).value(), true);
  // The doubled separator passes the check, and the later open error still quotes the path as
  // sent, never its resolved form.
  EXPECT_EQ(Error("read_file", {{"path", Path("picked//gone")}}),
            "cannot open the file (" + Path("picked//gone") + "): No such file or directory (os error 2)");
}

TEST_F(FsFacilityTest, PickedPathThroughALinkStaysReadable) {
  // The grant is made through a link; reading through the same link passes both checks, while the
  // deeper file stays refused.
  std::filesystem::create_symlink(Path("picked"), Path("alias"));
  allowance_->AllowFolderEntries(Path("alias"));
  EXPECT_EQ(Call("read_text_file", {{"path", Path("alias/notes.txt")}}).value(), "first\r\nsecond\n\nlast");
  EXPECT_TRUE(Call("read_dir", {{"path", Path("alias")}}).has_value());
  EXPECT_EQ(Error("read_text_file", {{"path", Path("alias/sub/deep.txt")}}),
            "forbidden path: " + Path("alias/sub/deep.txt"));
}

// A link that takes the place of a checked path between the check and the
// open is refused, not followed.
TEST_F(FsFacilityTest, OperationsFollowNoLinkMadeAfterTheCheck) {
  // up leads back to the temporary folder, so any path through it reaches something only by way of
  // a link.
  std::filesystem::create_symlink(folder_.path(), Path("picked/up"));
  const std::string loop = "Too many levels of symbolic links (os error 40)";
  // Each FsPath here is built by hand with a resolved path that still contains a link, as if one
  // had replaced an entry after the check; each operation must fail or report absence instead of
  // following it.
  const FsPath link{"given", Path("picked/link")};
  EXPECT_EQ(ReadWholeFile(link).error(), "cannot open the file (given): " + loop);
  EXPECT_EQ(LineReader::Open(link).error(), "cannot open the file (given): " + loop);
  EXPECT_FALSE(PathExistsNoFollow(link));
  const FsPath through{"given", Path("picked/up/secret.txt")};
  EXPECT_EQ(ReadWholeFile(through).error(), "cannot open the file (given): " + loop);
  // Opening the final link as a folder without following it yields ENOTDIR's text rather than a
  // loop error.
  EXPECT_EQ(ReadFolder(FsPath{"given", Path("picked/up")}).error(),
            "cannot read the folder (given): Not a directory (os error 20)");
  // Both mkdir forms meet the link as an inner component and fail; made would land in the
  // temporary folder itself, which the last check shows stayed empty of it.
  EXPECT_EQ(MakeFolder(FsPath{"given", Path("picked/up/made/deeper")}, true).error(),
            "cannot create the folder (given): " + loop);
  EXPECT_EQ(MakeFolder(FsPath{"given", Path("picked/up/made")}, false).error(),
            "cannot create the folder (given): " + loop);
  EXPECT_FALSE(std::filesystem::exists(Path("made")));
}

TEST_F(FsFacilityTest, ReadsBytesTextAndLines) {
  // Three bytes: a NUL, 0xFF and 0x41.
  folder_.WriteFile("picked/binary", std::string("\x00\xff\x41", 3));
  allowance_->AllowFolderEntries(Path("picked"));
  // Bytes, which the bridge writes as [0,255,65].
  EXPECT_EQ(Call("read_file", {{"path", Path("picked/binary")}}).value(), json::binary({0, 255, 65}));
  // As text, the byte that is not valid UTF-8 becomes the three bytes of U+FFFD, five bytes in
  // all; the explicit length keeps the leading NUL in the expected string.
  EXPECT_EQ(Call("read_text_file", {{"path", Path("picked/binary")}}).value(), std::string("\x00\xEF\xBF\xBD"
                                                                                           "A",
                                                                                           5));

  const json rid = Call("read_text_file_lines", {{"path", Path("picked/notes.txt")}}).value();
  std::vector<json> lines;
  // Six calls for four lines: the CR of the CRLF is dropped, the blank line comes as "", and the
  // fifth and sixth calls both answer [null, true], so the end repeats rather than failing.
  for (int i = 0; i < 6; ++i) lines.push_back(Call("read_text_file_lines_next", {{"rid", rid}}).value());
  EXPECT_EQ(json(lines), json::parse(R"([["first", false], ["second", false], ["", false], ["last", false],
                                         [null, true], [null, true]])"));

  const std::string error = Call("read_file", {{"path", Path("picked/gone")}}).error();
  EXPECT_EQ(error,
            "cannot open the file (" + Path("picked/gone") + "): No such file or directory (os error 2)");
}

// Lines split at every place across the reader's chunks (64 KiB) and its
// room for a long line, read the same as split at once; a line far longer
// than a chunk comes whole.
TEST_F(FsFacilityTest, LinesComeWholeWhereverTheChunksEnd) {
  allowance_->AllowFolderEntries(Path("picked"));
  // 65535 bytes put the following LF or CR as the last byte of the first 64 KiB chunk, so the byte
  // after it falls in the second chunk.
  const std::string chunk_less_one(65535, 'a');
  // Just over 3 MiB, well past the 1 MiB (16 chunks of 65536) of capacity the reader keeps, so the
  // shrink after a long line runs.
  const std::string long_line(3 * 1024 * 1024 + 7, 'b');
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"a line break as the chunk's last byte", chunk_less_one + "\nnext\n"},
      {"CR LF across the chunk's end", chunk_less_one + "\r\nnext"},
      {"a line of megabytes, then short ones", long_line + "\nx\n\ny"},
      {"a line of megabytes without a line break", long_line},
      {"short lines past several chunks",
       [] {
         std::string text;
         for (int i = 0; text.size() < 300000; ++i)
           text += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
         return text;
       }()},
  };
  for (const auto& c : cases) {
    folder_.WriteFile("picked/lines.txt", c.content);
    json expected = json::array();
    // Derives the expected lines independently: split at each LF, drop a CR only before a real
    // break, and add no empty last line when the text ends with LF; "x\n\ny" gives "x", "", "y".
    for (std::size_t start = 0; start < c.content.size();) {
      std::size_t end = std::min(c.content.find('\n', start), c.content.size());
      std::string line = c.content.substr(start, end - start);
      if (end < c.content.size() && line.ends_with('\r')) line.pop_back();
      expected.push_back(json::array({line, false}));
      start = end + 1;
    }
    expected.push_back(json::array({nullptr, true}));
    const json rid = Call("read_text_file_lines", {{"path", Path("picked/lines.txt")}}).value();
    json lines = json::array();
    // Reading exactly as many answers as expected keeps a reader that ends early or late from
    // looping; the comparison catches the difference.
    while (lines.size() < expected.size())
      lines.push_back(Call("read_text_file_lines_next", {{"rid", rid}}).value());
    EXPECT_TRUE(lines == expected) << c.name;
  }
}

// Once the window has closed, reads end at their next chunk: their answers
// have no page to go to.
TEST_F(FsFacilityTest, ReadsAfterStopWorkEndWithoutReading) {
  folder_.WriteFile("picked/big.txt", std::string(200000, 'x') + "\nlast");
  allowance_->AllowFolderEntries(Path("picked"));
  const std::string path = Path("picked/big.txt");
  const json rid = Call("read_text_file_lines", {{"path", path}}).value();
  // StopWork comes after the line reader was opened, so both that earlier rid and fresh whole-file
  // reads end with ECANCELED's text.
  fs_.StopWork();
  const std::string stopped = "cannot read the file (" + path + "): Operation canceled (os error 125)";
  EXPECT_EQ(Error("read_file", {{"path", path}}), stopped);
  EXPECT_EQ(Error("read_text_file", {{"path", path}}), stopped);
  EXPECT_EQ(Error("read_text_file_lines_next", {{"rid", rid}}), stopped);
}

// A named pipe would hold the reading thread until a writer came; it and
// every other kind of object that is no regular file is refused at the open.
TEST_F(FsFacilityTest, ReadsRefuseAnythingButARegularFileAtOnce) {
  // A named pipe in picked; if the open did not refuse anything but a regular file, reading it
  // would wait for a writer.
  ASSERT_EQ(mkfifo(Path("picked/pipe").c_str(), 0644), 0);
  const struct {
    std::string path;
    std::string detail;
  } cases[] = {
      {Path("picked/pipe"), "Operation not supported (os error 95)"},
      {Path("picked/sub"), "Is a directory (os error 21)"},
      {"/dev/null", "Operation not supported (os error 95)"},
  };
  for (const auto& c : cases) {
    // The answer is checked for presence below, with a failure message that a read waited.
    const auto answer = quillmere::testing::WithinSeconds(20, [&] {
      const FsPath path{"given", c.path};
      const auto whole = ReadWholeFile(path);
      const auto lines = LineReader::Open(path);
      // Both the whole-file read and the line reader are tried and their outcomes joined, so one
      // comparison shows each refused at the open with the same text.
      return (whole ? "read " + *whole : whole.error()) + "|" + (lines ? "opened" : lines.error());
    });
    ASSERT_TRUE(answer.has_value()) << c.path << ": a read waited";
    const std::string refusal = "cannot open the file (given): " + c.detail;
    EXPECT_EQ(*answer, refusal + "|" + refusal) << c.path;
  }
}

TEST_F(FsFacilityTest, MakesFoldersWhereAllowed) {
  // Grants the temporary folder itself, so one and two are direct entries that may be made.
  allowance_->AllowFolderEntries(folder_.path().string());
  EXPECT_EQ(Call("mkdir", {{"path", Path("one")}}).value(), nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(Path("one")));
  // Without recursive an existing folder fails with EEXIST's text; the same call with recursive
  // set to true succeeds.
  EXPECT_EQ(Call("mkdir", {{"path", Path("one")}}).error(),
            "cannot create the folder (" + Path("one") + "): File exists (os error 17)");
  EXPECT_EQ(Call("mkdir", {{"path", Path("one")}, {"options", {{"recursive", true}}}}).value(), nullptr);
  EXPECT_EQ(Call("mkdir", {{"path", Path("two")}, {"options", {{"recursive", "yes"}}}}).error(),
            "invalid args `recursive` for command `mkdir`: invalid type: string, expected a boolean");
}

TEST_F(FsFacilityTest, OperationsOutsideTheReadsAreUnknown) {
  for (const char* operation :
       {"write_file", "remove", "rename", "stat", "scope_app_index", "scope_app_recursive"}) {
    // An operation outside the read set makes Call return false and never calls the reply, which
    // ADD_FAILURE would catch.
    EXPECT_FALSE(fs_.Call(operation, {{"path", Path("x")}}, [](FacilityResult) {
      ADD_FAILURE() << "answered";
    })) << operation;
  }
}

// DecodeUtf8 puts one U+FFFD for each maximal subpart: a truncated but valid prefix counts once,
// while bytes that can never start or continue a valid sequence (an overlong lead, a surrogate, a
// value beyond the last code point) are replaced one each.
TEST(FsPathTest, ReplacesIllFormedUtf8PerMaximalSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"日本", "日本"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"a\x80z", "a\uFFFDz"},
      {"\xE6\x97", "\uFFFD"},                  // truncated sequence: one replacement
      {"\xC0\xAF", "\uFFFD\uFFFD"},            // overlong lead is never valid
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xE6\x97z", "\uFFFDz"},
  };
  for (const auto& [given, expected] : cases) EXPECT_EQ(DecodeUtf8(given), expected) << given;
}

}  // namespace
}  // namespace quillmere::host
