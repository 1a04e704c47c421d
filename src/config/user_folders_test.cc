/*
 * Tests folder resolution with a fake environment built from a map, so results do not depend on
 * the process's own variables. It covers XDG over HOME, empty or relative XDG values, an unusable
 * HOME, and a disk left untouched by resolving.
 */
#include "config/user_folders.h"

#include <map>

#include <gtest/gtest.h>

#include "testing/test_repo.h"

namespace quillmere {
namespace {

using Environment = std::map<std::string, std::string, std::less<>>;

// The lambda captures the map by value, so the lookup stays valid after the caller's map is gone;
// std::less<> lets find take the string_view name without building a string.
EnvironmentLookup Fake(const Environment& environment) {
  return [environment](std::string_view name) -> std::optional<std::string> {
    const auto it = environment.find(name);
    if (it == environment.end()) return std::nullopt;
    return it->second;
  };
}

TEST(UserFoldersTest, ResolvesFromXdgOrHome) {
  const struct {
    Environment environment;
    std::string_view roaming, local, logs;
  } cases[] = {
      {{{"HOME", "/home/u"}},
       "/home/u/.config/app.id",
       "/home/u/.local/share/app.id",
       "/home/u/.local/share/app.id/logs"},
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data"}},
       "/cfg/app.id",
       "/data/app.id",
       "/data/app.id/logs"},
      // Empty or relative XDG folders do not count.
      {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", ""}, {"XDG_DATA_HOME", "rel/data"}},
       "/home/u/.config/app.id",
       "/home/u/.local/share/app.id",
       "/home/u/.local/share/app.id/logs"},
      {{{"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "/data"}}, "/cfg/app.id", "/data/app.id",
       "/data/app.id/logs"},
  };
  for (const auto& c : cases) {
    const auto lookup = Fake(c.environment);
    EXPECT_EQ(AppDataDir("app.id", lookup).value(), c.roaming);
    EXPECT_EQ(AppLocalDataDir("app.id", lookup).value(), c.local);
    EXPECT_EQ(AppLogDir("app.id", lookup).value(), c.logs);
  }
}

TEST(UserFoldersTest, NoFolderIsUnknownPath) {
  for (const Environment& environment :
       {Environment{}, Environment{{"HOME", ""}}, Environment{{"HOME", "relative"}, {"XDG_DATA_HOME", "x"}}}) {
    const auto lookup = Fake(environment);
    EXPECT_EQ(AppDataDir("app.id", lookup).error(), "unknown path");
    EXPECT_EQ(AppLocalDataDir("app.id", lookup).error(), "unknown path");
    EXPECT_EQ(AppLogDir("app.id", lookup).error(), "unknown path");
  }
}

// HOME points at a fresh temporary folder, which must still be empty after resolving, as the
// folders are only computed.
TEST(UserFoldersTest, ResolvingCreatesNothing) {
  testing::TempDir home;
  const auto lookup = Fake({{"HOME", home.path().string()}});
  ASSERT_TRUE(AppLogDir("app.id", lookup).has_value());
  ASSERT_TRUE(AppDataDir("app.id", lookup).has_value());
  EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

}  // namespace
}  // namespace quillmere
