// The host's call gate: run for every call that arrives on the bridge, before
// any argument is read. Host-module operations are named on the wire as
// "host:" + module + "|" + operation; every other name is an own command.
#ifndef QUILLMERE_CONFIG_CALL_GATE_H_
#define QUILLMERE_CONFIG_CALL_GATE_H_

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "config/command_allow_list.h"
#include "config/path_allowance.h"

namespace quillmere {

inline constexpr std::string_view kHostOperationPrefix = "host:";
inline constexpr char kOperationSeparator = '|';
/// The origin of the embedded page: quillmere://localhost/...
inline constexpr std::string_view kPageScheme = "quillmere";
inline constexpr std::string_view kPageHost = "localhost";

/// A call name classified.
struct HostOperationName {
  std::string module;
  std::string operation;  ///< empty when the name has no separator
  /// The allow-list key, module + "|" + operation.
  std::string FullName() const;
};
struct OwnCommandName {
  std::string name;
};
using CallName = std::variant<HostOperationName, OwnCommandName>;

/// "host:m|op" -> {m, op}; "host:m|op|x" -> {m, op}; "host:m" -> {m, ""};
/// anything else is an own command.
CallName ClassifyCallName(std::string_view wire_name);

/// Local when `page_url` has the scheme "quillmere" and host "localhost";
/// remote (with the address) for everything else, unparsable addresses included.
Origin OriginOfPage(std::string_view page_url);

/// Who is calling.
struct CallSite {
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view page_url;
};

/// Pass the call to host module `module` as `operation`. When the module does
/// not know the operation the host answers NotFoundText(operation).
struct PassToModule {
  std::string module;
  std::string operation;
};
/// Pass the call to the command surface under `name`; when it does not know the
/// name the host answers NotFoundText(name).
struct PassToCommandSurface {
  std::string name;
};
using GateDecision = std::variant<PassToModule, PassToCommandSurface>;

/// Decides one call. Host-module operations are always checked; own commands
/// only for remote pages (or when the list checks them). A refused call gives
/// "Command " + `wire_name` + " not allowed by ACL".
std::expected<GateDecision, std::string> CheckCall(const CommandAllowList& list,
                                                   std::string_view wire_name,
                                                   const CallSite& site);

/// "Command " + name + " not allowed by ACL".
std::string NotAllowedText(std::string_view name);
/// "Command " + name + " not found".
std::string NotFoundText(std::string_view name);

/// "forbidden path: " + path.
std::string ForbiddenPathText(std::string_view path);

/// The file-system module's path rule for one path argument, judged on its
/// text as sent: refused when it has a "." or ".." component or the "fs"
/// global scope denies it; accepted when `allowance` or that scope allows it;
/// otherwise refused. Repeated and trailing separators do not count. A refusal
/// reads ForbiddenPathText(path), the path as sent. Where the path leads
/// through links is the caller's to check as well (the fs facility checks the
/// resolved path with this same rule).
std::expected<void, std::string> CheckFsPath(const PathAllowance& allowance,
                                             const CommandAllowList& list,
                                             std::string_view path);

}  // namespace quillmere

#endif  // QUILLMERE_CONFIG_CALL_GATE_H_
