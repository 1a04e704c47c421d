/*
 * Exercises CommandSurface::Handle through a responder that counts its answers. Names that nearly
 * match are left unanswered, and each of the six names answers exactly once. The failing key
 * reported is the first in reading order. A bad pattern list for create_zip is rejected before
 * anything is written, and a bytes payload rejects at gitPath.
 */
#include "lib/commands/command_surface.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/test_repo.h"

namespace quillmere {
namespace {

// Records what the handler answered, and how often.
class RecordingResponder : public Responder {
 public:
  // Both callbacks add to answers, so answering twice would show up as 2.
  void Resolve(std::string json_text) override {
    ++answers;
    resolved = std::move(json_text);
  }
  void Reject(nlohmann::json value) override {
    ++answers;
    rejected = std::move(value);
  }
  int answers = 0;
  std::optional<std::string> resolved;
  std::optional<nlohmann::json> rejected;
};

TEST(CommandSurfaceTest, OnlyTheSixExactNamesAreHandled) {
  const CommandSurface surface;
  // Near misses by case, by surrounding or trailing white space, by a hyphen, by one letter short
  // or long, the empty name, and another plugin's command name.
  for (const char* name : {"Validate_git", "validate_git ", " validate_git", "VALIDATE_GIT", "validate-git",
                           "validate_gi", "validate_gitt", "", "plugin:dialog|open", "create_zip\n"}) {
    RecordingResponder responder;
    EXPECT_FALSE(surface.Handle(name, nlohmann::json::object(), responder)) << '"' << name << '"';
    EXPECT_EQ(responder.answers, 0) << '"' << name << '"';
  }
  // Every known name answers once; an empty object rejects at its first key.
  for (const char* name :
       {"validate_git", "validate_repo", "get_commit_info", "get_changed_files", "fetch_remote", "create_zip"}) {
    RecordingResponder responder;
    // Every command reads gitPath first, so an empty object rejects all six the same way.
    EXPECT_TRUE(surface.Handle(name, nlohmann::json::object(), responder)) << name;
    EXPECT_EQ(responder.answers, 1) << name;
    ASSERT_TRUE(responder.rejected) << name;
    EXPECT_EQ(*responder.rejected, "invalid args `gitPath` for command `" + std::string(name) + "`: command " +
                                       name + " missing required key gitPath");
  }
}

TEST(CommandSurfaceTest, FirstBadKeyInReadingOrderIsReported) {
  struct Case {
    const char* command;
    const char* payload;
    const char* want;
  };
  // In the second case repoPath comes first in the text, yet gitPath is reported. Reading order
  // decides, not member order.
  const Case cases[] = {
      {"validate_repo", R"({"gitPath":"git"})",
       "invalid args `repoPath` for command `validate_repo`: command validate_repo missing required key repoPath"},
      {"validate_repo", R"({"repoPath":1,"gitPath":2})",
       "invalid args `gitPath` for command `validate_repo`: invalid type: integer `2`, expected a string"},
      {"get_commit_info", R"({"gitPath":"git","repoPath":".","offset":null})",
       "invalid args `offset` for command `get_commit_info`: invalid type: null, expected u32"},
      {"get_changed_files", R"({"gitPath":"git","repoPath":".","offset":"3"})",
       R"(invalid args `offset` for command `get_changed_files`: invalid type: string "3", expected u32)"},
      {"fetch_remote", R"({"gitPath":"git","repoPath":false})",
       "invalid args `repoPath` for command `fetch_remote`: invalid type: boolean `false`, expected a string"},
      // offset comes before outputPath, so the missing outputPath is never looked at.
      {"create_zip", R"({"gitPath":"git","repoPath":".","offset":null})",
       "invalid args `offset` for command `create_zip`: invalid type: null, expected u32"},
      {"create_zip", R"({"gitPath":"git","repoPath":".","offset":-1,"excludePatterns":[]})",
       "invalid args `offset` for command `create_zip`: invalid value: integer `-1`, expected u32"},
      {"create_zip", R"({"gitPath":"git","repoPath":".","offset":0,"excludePatterns":[]})",
       "invalid args `outputPath` for command `create_zip`: command create_zip missing required key outputPath"},
      {"create_zip", R"({"gitPath":"git","repoPath":".","offset":0,"outputPath":"o.zip","excludePatterns":".pdf"})",
       R"(invalid args `excludePatterns` for command `create_zip`: invalid type: string ".pdf", expected a sequence)"},
  };
  const CommandSurface surface;
  for (const Case& c : cases) {
    RecordingResponder responder;
    EXPECT_TRUE(surface.Handle(c.command, nlohmann::json::parse(c.payload), responder));
    EXPECT_EQ(responder.answers, 1) << c.command << ' ' << c.payload;
    // Comparing against nlohmann::json(c.want) also checks that the rejection is a JSON string.
    EXPECT_EQ(responder.rejected, nlohmann::json(c.want)) << c.command << ' ' << c.payload;
  }
}

TEST(CommandSurfaceTest, BadPatternListTouchesNoFile) {
  const testing::TestRepo repo;
  repo.WriteFile("a.txt", "a");
  repo.Commit("add a");
  const testing::TempDir out;
  // Points into a subdirectory that does not exist yet. An empty out directory afterwards shows
  // that neither the directory nor the zip was created.
  const std::string output = (out.path() / "sub" / "patch.zip").string();
  nlohmann::json args = {{"gitPath", "git"},
                         {"repoPath", repo.path().string()},
                         {"offset", 0},
                         {"outputPath", output},
                         {"excludePatterns", {".pdf", 1}}};
  RecordingResponder responder;
  EXPECT_TRUE(CommandSurface().Handle("create_zip", args, responder));
  EXPECT_EQ(responder.rejected,
            nlohmann::json("invalid args `excludePatterns` for command `create_zip`: invalid type: integer `1`, "
                           "expected a string"));
  EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

TEST(CommandSurfaceTest, BytesPayloadRejectsAtTheFirstKey) {
  RecordingResponder responder;
  // Any bytes at all make the first key read, gitPath, fail.
  EXPECT_TRUE(CommandSurface().Handle("get_commit_info", RawBytes{1, 2, 3}, responder));
  EXPECT_EQ(responder.rejected,
            nlohmann::json("invalid args `gitPath` for command `get_commit_info`: command get_commit_info expected "
                           "a value for key gitPath but the IPC call used a bytes payload"));
}

}  // namespace
}  // namespace quillmere
