// The per-user folders of the application, named by its identifier:
// roaming: $XDG_CONFIG_HOME (default ~/.config) + identifier;
// local:   $XDG_DATA_HOME (default ~/.local/share) + identifier;
// logs:    local + "logs".
// Resolving a folder creates nothing.
#ifndef QUILLMERE_CONFIG_USER_FOLDERS_H_
#define QUILLMERE_CONFIG_USER_FOLDERS_H_

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

/// Reads one environment variable; nothing when it is unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

/// The process's environment (getenv).
std::optional<std::string> ProcessEnvironment(std::string_view name);

/// An empty or relative XDG variable counts as unset. Fails with "unknown path"
/// when neither the variable nor an absolute HOME gives a folder.
std::expected<std::filesystem::path, std::string> AppDataDir(
    std::string_view identifier, const EnvironmentLookup& environment = ProcessEnvironment);
std::expected<std::filesystem::path, std::string> AppLocalDataDir(
    std::string_view identifier, const EnvironmentLookup& environment = ProcessEnvironment);
std::expected<std::filesystem::path, std::string> AppLogDir(
    std::string_view identifier, const EnvironmentLookup& environment = ProcessEnvironment);

}  // namespace quillmere

#endif  // QUILLMERE_CONFIG_USER_FOLDERS_H_
