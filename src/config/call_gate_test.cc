/*
 * Table-driven tests of the call gate against the built-in allow list. They cover name
 * classification, which page URLs count as local, the decisions CheckCall makes across window
 * labels and origins, and CheckFsPath against an allowance holding one picked file and one picked
 * folder. Each row pairs an input with its expected outcome, and failure messages print the input
 * so a failing row can be found.
 */
#include "config/call_gate.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

constexpr std::string_view kPage = "quillmere://localhost/index.html";

TEST(ClassifyCallNameTest, Names) {
  // "host:|x" shows that an empty module still classifies as a host operation. Only the exact
  // lowercase prefix counts.
  const struct {
    std::string_view wire;
    bool host;
    std::string_view module, operation;
  } cases[] = {
      {"host:store|load", true, "store", "load"},
      {"host:fs|read_file|extra", true, "fs", "read_file"},
      {"host:store", true, "store", ""},
      {"host:|x", true, "", "x"},
      {"create_zip", false, "", ""},
      {"Host:store|load", false, "", ""},
      {"store|load", false, "", ""},
  };
  for (const auto& c : cases) {
    const CallName name = ClassifyCallName(c.wire);
    ASSERT_EQ(std::holds_alternative<HostOperationName>(name), c.host) << c.wire;
    if (!c.host) {
      EXPECT_EQ(std::get<OwnCommandName>(name).name, c.wire);
      continue;
    }
    EXPECT_EQ(std::get<HostOperationName>(name).module, c.module) << c.wire;
    EXPECT_EQ(std::get<HostOperationName>(name).operation, c.operation) << c.wire;
  }
}

TEST(OriginOfPageTest, OnlyThePageOriginIsLocal) {
  // The upper-case scheme and host in the last entry still count as local.
  for (const char* local : {"quillmere://localhost/index.html", "quillmere://localhost/", "QUILLMERE://LocalHost/x"}) {
    EXPECT_EQ(OriginOfPage(local).kind, Origin::Kind::kLocal) << local;
  }
  for (const char* remote : {"https://localhost/index.html", "quillmere://evil.example/index.html",
                             "http://localhost:5173/", "file:///index.html", "", "not a url", "about:blank"}) {
    const Origin origin = OriginOfPage(remote);
    EXPECT_EQ(origin.kind, Origin::Kind::kRemote) << remote;
    // The address is the raw text for every remote case, the empty and unparsable ones included.
    EXPECT_EQ(origin.address, remote);
  }
}

TEST(CheckCallTest, Decisions) {
  // value() on a failed std::expected throws, which ends the test.
  const auto list = BuiltInCommandAllowList().value();
  using Expected = std::variant<PassToModule, PassToCommandSurface, std::string>;
  // In Expected, a string alternative is the refusal text and the other two alternatives are the
  // pass the gate must produce.
  const struct {
    std::string_view wire, window, url;
    Expected outcome;
  } cases[] = {
      {"host:store|load", "main", kPage, PassToModule{"store", "load"}},
      {"host:dialog|open", "main", kPage, PassToModule{"dialog", "open"}},
      {"create_zip", "main", kPage, PassToCommandSurface{"create_zip"}},
      // Unknown own commands pass too; the command surface answers "not found".
      {"no_such_command", "main", kPage, PassToCommandSurface{"no_such_command"}},
      {"create_zip", "main", "https://example.com/", "Command create_zip not allowed by ACL"},
      {"host:fs|write_file", "main", kPage, "Command host:fs|write_file not allowed by ACL"},
      {"host:window|close", "main", kPage, "Command host:window|close not allowed by ACL"},
      {"host:log|log", "main", kPage, "Command host:log|log not allowed by ACL"},
      {"host:store|load", "other", kPage, "Command host:store|load not allowed by ACL"},
      {"host:store|load", "main", "https://example.com/", "Command host:store|load not allowed by ACL"},
      {"host:store|nope", "main", kPage, "Command host:store|nope not allowed by ACL"},
      {"host:store", "main", kPage, "Command host:store not allowed by ACL"},
      // The separator ends the operation: what follows a second one is ignored.
      {"host:store|load|x", "main", kPage, PassToModule{"store", "load"}},
      // Grant-set names pass the check; the module then answers "not found".
      {"host:fs|scope_app_index", "main", kPage, PassToModule{"fs", "scope_app_index"}},
      {"host:fs|scope_app_recursive", "main", kPage, PassToModule{"fs", "scope_app_recursive"}},
  };
  for (const auto& c : cases) {
    // The window label is passed as both the window and the web-view label. Built-in grants have
    // no web-view patterns, so only the window label decides.
    const auto decision = CheckCall(list, c.wire, {c.window, c.window, c.url});
    if (const auto* text = std::get_if<std::string>(&c.outcome)) {
      ASSERT_FALSE(decision.has_value()) << c.wire;
      EXPECT_EQ(decision.error(), *text);
    } else if (const auto* module = std::get_if<PassToModule>(&c.outcome)) {
      ASSERT_TRUE(decision.has_value()) << c.wire << ": " << decision.error();
      const auto* pass = std::get_if<PassToModule>(&*decision);
      ASSERT_NE(pass, nullptr) << c.wire;
      EXPECT_EQ(pass->module, module->module) << c.wire;
      EXPECT_EQ(pass->operation, module->operation) << c.wire;
    } else {
      ASSERT_TRUE(decision.has_value()) << c.wire << ": " << decision.error();
      const auto* pass = std::get_if<PassToCommandSurface>(&*decision);
      ASSERT_NE(pass, nullptr) << c.wire;
      EXPECT_EQ(pass->name, std::get<PassToCommandSurface>(c.outcome).name);
    }
  }
  // scope_app_index passes the gate because it is a grant-set name in the list. This is the answer
  // the module gives afterwards.
  EXPECT_EQ(NotFoundText("scope_app_index"), "Command scope_app_index not found");

  CommandAllowList strict = list;
  // With own commands checked, create_zip is refused even from the local page, since the list has
  // no entry for it.
  strict.checks_own_commands = true;
  EXPECT_EQ(CheckCall(strict, "create_zip", {"main", "main", kPage}).error(),
            "Command create_zip not allowed by ACL");
}

TEST(CheckFsPathTest, OnlyPickedPaths) {
  const auto list = BuiltInCommandAllowList().value();
  PathAllowance allowance;
  // The built-in "fs" scope is empty, so with nothing picked every path is refused.
  EXPECT_EQ(CheckFsPath(allowance, list, "/home/u/a.txt").error(), "forbidden path: /home/u/a.txt");

  allowance.AllowPath("/home/u/picked.txt");
  // As the rows show, a picked folder allows the folder itself and its direct entries, but nothing
  // two levels down.
  allowance.AllowFolderEntries("/home/u/folder");
  // Rows with "." or ".." are refused even where the normalised path would be allowed. Doubled or
  // trailing separators are tidied before matching.
  const struct {
    std::string_view path;
    bool allowed;
  } cases[] = {
      {"/home/u/picked.txt", true},
      {"/home/u/folder", true},
      {"/home/u/folder/entry.txt", true},
      {"/home/u/folder/sub/entry.txt", false},
      {"/home/u/folder/sub", true},  // a folder inside is itself an entry
      {"/home/u/folder2/entry.txt", false},
      {"/home/u/other.txt", false},
      {"/home/u/folder/..", false},
      {"/home/u/folder/../secret", false},
      {"/home/u/folder/.", false},
      {"/home/u/picked.txt/..", false},
      {"/home/u/folder/sub/../entry.txt", false},  // judged as sent, not normalised
      {"/home/u/folder//entry.txt", true},
      {"/home/u/folder/entry.txt/", true},
      {"/home/u//picked.txt", true},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto result = CheckFsPath(allowance, list, c.path);
    EXPECT_EQ(result.has_value(), c.allowed) << c.path;
    if (!c.allowed) {
      EXPECT_EQ(result.error(), "forbidden path: " + std::string(c.path));
    }
  }

  CommandAllowList scoped = list;
  scoped.global_scopes["fs"].allowed.push_back(LabelPattern::Parse("/srv/*").value());
  scoped.global_scopes["fs"].denied.push_back(LabelPattern::Parse("/home/u/folder/secret*").value());
  EXPECT_TRUE(CheckFsPath(allowance, scoped, "/srv/file").has_value());
  EXPECT_FALSE(CheckFsPath(allowance, scoped, "/srv/a/file").has_value());
  // The deny pattern wins over the folder allowance that would otherwise accept this direct entry.
  EXPECT_FALSE(CheckFsPath(allowance, scoped, "/home/u/folder/secret.txt").has_value());
}

}  // namespace
}  // namespace quillmere
