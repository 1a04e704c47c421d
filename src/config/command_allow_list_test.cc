/*
 * Checks the built-in allow list against the permission catalogue it mirrors, and exercises
 * find_grants. The first test requires the allowed keys to equal the union of the granted modules'
 * resolved default sets, which keeps the fixed table and the catalogue in step. The others check
 * the shape of each built-in grant, consistency across the catalogue, resolution errors and cycles
 * in a small hand-made catalogue, and grant lookup by origin and label.
 */
#include "config/command_allow_list.h"

#include <set>

#include <gtest/gtest.h>

namespace quillmere {
namespace {

TEST(CommandAllowListTest, EqualsTheGrantedModulesDefaultSets) {
  const PermissionCatalogue catalogue = BuiltInPermissionCatalogue();
  std::set<std::string> resolved;
  for (const std::string_view module : GrantedModules()) {
    const auto names = catalogue.ResolveDefaultSet(module);
    ASSERT_TRUE(names.has_value()) << names.error();
    // The std::set merges names that appear in more than one module's default set.
    resolved.insert(names->begin(), names->end());
  }
  const auto list = BuiltInCommandAllowList();
  ASSERT_TRUE(list.has_value()) << list.error();
  std::set<std::string> listed;
  for (const auto& [name, grants] : list->allowed) listed.insert(name);
  EXPECT_EQ(listed, resolved);
  // The map would hold fewer than 119 keys if the table repeated a name, so this count also rules
  // out duplicates.
  EXPECT_EQ(list->allowed.size(), 119u);
  EXPECT_EQ(BuiltInAllowedOperations().size(), 119u);
}

TEST(CommandAllowListTest, EveryEntryHasOneLocalGrantForMain) {
  const auto list = BuiltInCommandAllowList();
  ASSERT_TRUE(list.has_value());
  for (const auto& [name, grants] : list->allowed) {
    ASSERT_EQ(grants.size(), 1u) << name;
    EXPECT_FALSE(grants[0].origin.remote_pattern.has_value()) << name;
    ASSERT_EQ(grants[0].window_patterns.size(), 1u) << name;
    EXPECT_EQ(grants[0].window_patterns[0].text(), "main") << name;
    EXPECT_TRUE(grants[0].webview_patterns.empty()) << name;
    EXPECT_FALSE(grants[0].scope_reference.has_value()) << name;
  }
  EXPECT_TRUE(list->denied.empty());
  EXPECT_TRUE(list->scopes.empty());
  ASSERT_EQ(list->global_scopes.size(), 1u);
  EXPECT_TRUE(list->global_scopes.at("fs").allowed.empty());
  EXPECT_TRUE(list->global_scopes.at("fs").denied.empty());
  EXPECT_FALSE(list->checks_own_commands);
}

TEST(PermissionCatalogueTest, FifteenModulesThatAllResolve) {
  const PermissionCatalogue catalogue = BuiltInPermissionCatalogue();
  EXPECT_EQ(catalogue.modules().size(), 15u);
  for (const ModuleManifest& manifest : catalogue.modules()) {
    EXPECT_TRUE(catalogue.ResolveDefaultSet(manifest.module).has_value()) << manifest.module;
    for (const PermissionSet& set : manifest.permission_sets) {
      for (const std::string& permission : set.permissions) {
        // Every member of every set has to be a permission identifier of the same manifest.
        const bool known = std::any_of(manifest.permissions.begin(), manifest.permissions.end(),
                                       [&](const Permission& p) { return p.identifier == permission; });
        EXPECT_TRUE(known) << manifest.module << " set " << set.identifier << ": " << permission;
      }
    }
  }
  // The core's default is exactly its sub-modules'; the logging facility's is
  // not granted; writes and program runs are in no default set.
  std::set<std::string> sub_modules;
  for (const char* module : {"app", "event", "window", "webview", "menu", "tray", "image", "path", "resources"}) {
    const auto names = catalogue.ResolveDefaultSet(module);
    sub_modules.insert(names->begin(), names->end());
  }
  EXPECT_EQ(catalogue.ResolveDefaultSet("core").value(), sub_modules);
  // The log module's default resolves, yet "log|log" is left out of the allow list, as the next
  // loop checks.
  EXPECT_EQ(catalogue.ResolveDefaultSet("log").value(), std::set<std::string>{"log|log"});
  const auto list = BuiltInCommandAllowList().value();
  for (const char* refused : {"log|log", "fs|write_file", "fs|remove", "shell|execute", "shell|spawn",
                              "window|close", "window|set_size", "dialog|confirm", "dialog|ask"}) {
    EXPECT_FALSE(list.allowed.contains(std::string_view(refused))) << refused;
  }
  EXPECT_EQ(catalogue.ResolveDefaultSet("nope").error(), "unknown module `nope`");
}

TEST(PermissionCatalogueTest, ResolutionErrorsAndCycles) {
  // In "a", the default names `missing`, which is neither a permission nor a set of "a". In "b",
  // the set `loop` lists itself, so resolving it has to fail instead of recursing forever. In "c",
  // the single default `a:other` does not resolve either.
  const PermissionCatalogue catalogue({
      {"a", {{"allow-x", "", {"x"}}}, {{"loop", "", {"loop"}}}, {"allow-x", "missing"}},
      {"b", {}, {{"loop", "", {"loop"}}}, {"loop"}},
      {"c", {}, {}, {"a:other"}},
  });
  EXPECT_EQ(catalogue.ResolveDefaultSet("a").error(), "unknown permission `missing` of module `a`");
  // Only the failure is pinned here, not its text.
  EXPECT_FALSE(catalogue.ResolveDefaultSet("b").has_value());
  EXPECT_FALSE(catalogue.ResolveDefaultSet("c").has_value());
}

TEST(FindGrantsTest, OriginAndLabels) {
  const auto list = BuiltInCommandAllowList().value();
  const struct {
    std::string_view name, window, webview;
    Origin origin;
    bool granted;
  } cases[] = {
      {"store|load", "main", "main", Origin::Local(), true},
      {"store|load", "main", "", Origin::Local(), true},
      {"store|load", "other", "other", Origin::Local(), false},
      {"store|load", "Main", "main", Origin::Local(), false},
      {"store|load", "main", "main", Origin::Remote("https://example.com/"), false},
      {"store|nothing", "main", "main", Origin::Local(), false},
      {"fs|scope_app_index", "main", "main", Origin::Local(), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_grants(list, c.name, c.window, c.webview, c.origin).has_value(), c.granted)
        << c.name << " from " << c.window;
  }

  CommandAllowList denied = list;
  // A denied entry identical to the allowed one is enough to block the name.
  denied.denied["store|load"] = list.allowed.at("store|load");
  EXPECT_FALSE(find_grants(denied, "store|load", "main", "main", Origin::Local()).has_value());

  CommandAllowList remote;
  // This grant has no window patterns, so window "any" is irrelevant and only the web-view label
  // "side" can match. Because it carries a remote pattern, it refuses the local page.
  remote.allowed["x|y"].push_back({OriginRule{LabelPattern::Parse("https://*.example.com/*").value()},
                                   {},
                                   {LabelPattern::Parse("side").value()},
                                   std::nullopt});
  EXPECT_TRUE(find_grants(remote, "x|y", "any", "side", Origin::Remote("https://a.example.com/p")).has_value());
  EXPECT_FALSE(find_grants(remote, "x|y", "any", "side", Origin::Remote("https://evil.test/")).has_value());
  EXPECT_FALSE(find_grants(remote, "x|y", "any", "side", Origin::Local()).has_value());
}

}  // namespace
}  // namespace quillmere
