/*
 * Tests the dialog option parsers and pick rules on plain JSON and strings. They cover the default
 * extension, three call shapes, the exact refusal texts and the default path split. Error texts
 * are compared in full, so any change to InvalidArgs, WrongType or a parser's detail string fails
 * here.
 */
#include "host/facilities/dialog_options.h"

#include <gtest/gtest.h>

namespace quillmere::host {
namespace {

using nlohmann::json;

TEST(DialogOptionsTest, SaveAddsTheFirstFiltersExtensionToANameWithoutOne) {
  // "ZIP" comes first so "zip" is the default extension. The trailing "All" entry never takes
  // part.
  const std::vector<DialogFilter> zip = {{"ZIP", {"zip"}}, {"All", {"*"}}};
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/patch", "/home/u/patch.zip"},
      {"/home/u/patch.zip", "/home/u/patch.zip"},
      {"/home/u/patch.ZIP", "/home/u/patch.ZIP"},
      {"/home/u/archive.tar", "/home/u/archive.tar"},    // has an extension of its own
      {"/home/u/v1.2/patch", "/home/u/v1.2/patch.zip"},  // a dot in the folder is not the name's
      {"/home/u/.hidden", "/home/u/.hidden.zip"},        // a leading dot starts no extension
      {"/home/u/patch.", "/home/u/patch."},
  };
  // Each case names the input in its failure message so a broken row is identifiable.
  for (const auto& [chosen, expected] : cases) {
    EXPECT_EQ(WithDefaultExtension(chosen, zip), expected) << chosen;
  }
  EXPECT_EQ(WithDefaultExtension("/home/u/patch", {}), "/home/u/patch");
  // Only the first filter counts: "*" leads, so nothing is added although ZIP follows.
  EXPECT_EQ(WithDefaultExtension("/home/u/patch", {{"All", {"*"}}, {"ZIP", {"zip"}}}), "/home/u/patch");
  // A first filter with no extensions adds nothing.
  EXPECT_EQ(WithDefaultExtension("/home/u/patch", {{"None", {}}}), "/home/u/patch");
}

// Three calls: a file open with an "exe" filter, a folder open without filters, and a save with a
// ZIP filter and a bare file name as default path.
TEST(DialogOptionsTest, ReadsThePagesThreeDialogs) {
  auto git = ParseOpenOptions(json::parse(
      R"({"options": {"multiple": false, "directory": false, "filters": [{"name": "Executable", "extensions": ["exe"]}]}})"));
  ASSERT_TRUE(git.has_value()) << git.error();
  EXPECT_FALSE(git->directory);
  ASSERT_EQ(git->filters.size(), 1u);
  EXPECT_EQ(git->filters[0].name, "Executable");
  // True because the filter's only extension is exactly "exe".
  EXPECT_TRUE(ListsPrograms(git->filters[0]));

  auto repo = ParseOpenOptions(json::parse(R"({"options": {"multiple": false, "directory": true}})"));
  ASSERT_TRUE(repo.has_value()) << repo.error();
  EXPECT_TRUE(repo->directory);
  // An absent "filters" parses to an empty list, not an error.
  EXPECT_TRUE(repo->filters.empty());

  auto zip = ParseSaveOptions(json::parse(
      R"({"options": {"filters": [{"name": "ZIP", "extensions": ["zip"]}], "defaultPath": "patch.zip"}})"));
  ASSERT_TRUE(zip.has_value()) << zip.error();
  EXPECT_FALSE(ListsPrograms(zip->filters[0]));
  EXPECT_EQ(zip->default_path, "patch.zip");
  const DefaultPath parts = SplitDefaultPath(zip->default_path);
  EXPECT_EQ(parts.folder, "");
  EXPECT_EQ(parts.name, "patch.zip");
}

// Each row has exactly one bad field so the expected text identifies it. The wrong-type rows carry
// nlohmann's type_name, such as "string" or "array".
TEST(DialogOptionsTest, RefusesMalformedOptions) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"options": {"multiple": true}})",
       "invalid args `multiple` for command `open`: the dialog picks one file or folder"},
      {R"({"options": {"directory": "yes"}})",
       "invalid args `directory` for command `open`: invalid type: string, expected a boolean"},
      {R"({"options": {"filters": [{"name": "ZIP"}]}})",
       "invalid args `filters` for command `open`: expected a list of {name, extensions}"},
      {R"({"options": {"filters": [{"name": "ZIP", "extensions": [1]}]}})",
       "invalid args `filters` for command `open`: expected a list of {name, extensions}"},
      {R"({"options": []})",
       "invalid args `options` for command `open`: invalid type: array, expected an object"},
  };
  for (const auto& [args, expected] : cases) {
    auto options = ParseOpenOptions(json::parse(args));
    // ASSERT ends the test at the first row that parses, so error() is never read from a value.
    ASSERT_FALSE(options.has_value()) << args;
    EXPECT_EQ(options.error(), expected) << args;
  }
  EXPECT_EQ(ParseMessageOptions(json::parse(R"({"message": "hi", "kind": "fatal"})")).error(),
            "invalid args `kind` for command `message`: expected \"info\", \"warning\" or \"error\"");
  // An empty object has no "message", so RequireString's missing-key text comes back.
  EXPECT_EQ(ParseMessageOptions(json::object()).error(),
            "invalid args `message` for command `message`: command message missing required key message");
  // With no "kind" the parser fills in "info".
  EXPECT_EQ(ParseMessageOptions(json::parse(R"({"message": "hi"})"))->kind, "info");
}

TEST(DialogOptionsTest, SplitsADefaultPathIntoFolderAndName) {
  const struct {
    const char* given;
    const char* folder;
    const char* name;
  } cases[] = {
      {"", "", ""},
      {"patch.zip", "", "patch.zip"},
      {"/tmp/out/patch.zip", "/tmp/out", "patch.zip"},
      {"/tmp/out/", "/tmp/out", ""},
  };
  for (const auto& test : cases) {
    const DefaultPath parts = SplitDefaultPath(test.given);
    EXPECT_EQ(parts.folder, test.folder) << test.given;
    EXPECT_EQ(parts.name, test.name) << test.given;
  }
}

}  // namespace
}  // namespace quillmere::host
