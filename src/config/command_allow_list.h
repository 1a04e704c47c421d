// The resolved list of host-module operations that pages may call, with the
// conditions of each grant, and the path scopes of the file-system module.
// Immutable once built; safe to read from any thread.
#ifndef QUILLMERE_CONFIG_COMMAND_ALLOW_LIST_H_
#define QUILLMERE_CONFIG_COMMAND_ALLOW_LIST_H_

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/label_pattern.h"
#include "config/permission_catalogue.h"

namespace quillmere {

/// Where the calling page comes from. `address` is the page's URL when remote.
struct Origin {
  enum class Kind { kLocal, kRemote };
  Kind kind = Kind::kLocal;
  std::string address;

  static Origin Local() { return {}; }
  static Origin Remote(std::string address) { return {Kind::kRemote, std::move(address)}; }
};

/// Which origins a grant accepts: local pages only, or remote pages whose
/// address matches `remote_pattern`.
struct OriginRule {
  std::optional<LabelPattern> remote_pattern;  ///< none: local pages only
  bool Accepts(const Origin& origin) const;
};

struct OperationGrant {
  OriginRule origin;
  std::vector<LabelPattern> window_patterns;
  std::vector<LabelPattern> webview_patterns;
  std::optional<std::string> scope_reference;
};

/// Allowed and denied path patterns; wildcards never match "/".
struct PathScope {
  std::vector<LabelPattern> allowed;
  std::vector<LabelPattern> denied;
};

/// Keys of `allowed` and `denied` are full operation names, "<module>|<operation>".
struct CommandAllowList {
  std::map<std::string, std::vector<OperationGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<OperationGrant>, std::less<>> denied;
  std::map<std::string, PathScope, std::less<>> scopes;
  /// Module name -> scope for every call of that module.
  std::map<std::string, PathScope, std::less<>> global_scopes;
  bool checks_own_commands = false;
};

/// The window pattern of every built-in grant.
inline constexpr std::string_view kMainWindowLabel = "main";

/// The 119 operations of the built-in list, in order, as full names.
std::span<const std::string_view> BuiltInAllowedOperations();

/// The built-in list: each operation with one grant for local pages and the
/// window "main", nothing denied, no per-operation scopes, an empty global
/// scope for "fs", `checks_own_commands` false. Fails only if a window pattern
/// does not parse.
std::expected<CommandAllowList, std::string> BuiltInCommandAllowList();

/// The grants of `full_name` that accept `origin` and whose window patterns
/// match `window_label` or web-view patterns match `webview_label`. Nothing
/// when the name is denied, has no entry or no grant is left.
std::optional<std::vector<OperationGrant>> find_grants(const CommandAllowList& list,
                                                        std::string_view full_name,
                                                        std::string_view window_label,
                                                        std::string_view webview_label,
                                                        const Origin& origin);

/// The host's permission authority: the catalogue it publishes (kept, read by
/// no decision) and the list that every call is decided from.
struct PermissionAuthority {
  PermissionCatalogue catalogue;
  CommandAllowList allow_list;
};

}  // namespace quillmere

#endif  // QUILLMERE_CONFIG_COMMAND_ALLOW_LIST_H_
