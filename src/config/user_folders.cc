/*
 * Resolves the per-user configuration, data and log folders through an injected environment
 * lookup. Each folder is an XDG base folder, or a HOME-relative fallback, with the identifier
 * appended. The log folder extends the local data folder. Only path text is built here.
 */
#include "config/user_folders.h"

#include <cstdlib>

namespace quillmere {

namespace {

constexpr std::string_view kUnknownPath = "unknown path";

// The XDG base folder in `variable` when it is absolute, else HOME + `fallback`.
std::expected<std::filesystem::path, std::string> BaseFolder(const EnvironmentLookup& environment,
                                                             std::string_view variable,
                                                             std::string_view fallback) {
  // Only an absolute value counts; an unset, empty or relative one falls through to HOME. For
  // example, XDG_DATA_HOME="rel/data" with HOME="/home/u" gives "/home/u/.local/share".
  if (const auto value = environment(variable); value && !value->empty() && value->front() == '/') {
    return std::filesystem::path(*value);
  }
  if (const auto home = environment("HOME"); home && !home->empty() && home->front() == '/') {
    return std::filesystem::path(*home) / fallback;
  }
  // A relative HOME is refused as well, so no folder is resolved against the working directory.
  return std::unexpected(std::string(kUnknownPath));
}

}  // namespace

std::optional<std::string> ProcessEnvironment(std::string_view name) {
  // std::getenv needs a NUL-terminated name, so the view is copied into a string first.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::expected<std::filesystem::path, std::string> AppDataDir(std::string_view identifier,
                                                             const EnvironmentLookup& environment) {
  auto base = BaseFolder(environment, "XDG_CONFIG_HOME", ".config");
  if (!base) return base;
  return *base / identifier;
}

std::expected<std::filesystem::path, std::string> AppLocalDataDir(std::string_view identifier,
                                                                  const EnvironmentLookup& environment) {
  auto base = BaseFolder(environment, "XDG_DATA_HOME", ".local/share");
  if (!base) return base;
  return *base / identifier;
}

std::expected<std::filesystem::path, std::string> AppLogDir(std::string_view identifier,
                                                           const EnvironmentLookup& environment) {
  auto local = AppLocalDataDir(identifier, environment);
  if (!local) return local;
  return *local / "logs";
}

}  // namespace quillmere
