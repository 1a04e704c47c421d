/*
 * Decides whether a call arriving from a page may proceed, and judges file-system path arguments.
 * CheckCall splits the wire name into a host-module operation or an own command and derives the
 * page's origin from its URL. It then asks find_grants whether the allow list has a grant for that
 * origin and those labels, and turns a refusal into the ACL error text. CheckFsPath works on its
 * own: it refuses dot components outright, tidies separators, then tries the "fs" global scope's
 * deny patterns, the picked-path allowance and the scope's allow patterns, in that order.
 */
#include "config/call_gate.h"

#include "config/url.h"

namespace quillmere {

std::string HostOperationName::FullName() const { return module + kOperationSeparator + operation; }

CallName ClassifyCallName(std::string_view wire_name) {
  // The prefix match is case-sensitive, so "Host:store|load" is an own command.
  if (!wire_name.starts_with(kHostOperationPrefix)) return OwnCommandName{std::string(wire_name)};
  std::string_view rest = wire_name.substr(kHostOperationPrefix.size());
  const size_t separator = rest.find(kOperationSeparator);
  // With no separator, "host:store" gives {"store", ""}, whose full name "store|" has no entry, so
  // the call is refused.
  if (separator == std::string_view::npos) return HostOperationName{std::string(rest), ""};
  std::string_view operation = rest.substr(separator + 1);
  // For "host:fs|read_file|extra", rest is "fs|read_file|extra". The operation starts as
  // "read_file|extra" and is cut at its next '|' to "read_file".
  operation = operation.substr(0, operation.find(kOperationSeparator));
  return HostOperationName{std::string(rest.substr(0, separator)), std::string(operation)};
}

Origin OriginOfPage(std::string_view page_url) {
  const auto url = ParseUrl(page_url);
  if (url && url->scheme == kPageScheme && url->host == kPageHost) return Origin::Local();
  // A failed parse lands here too, and the raw text, even an empty one, becomes the address.
  return Origin::Remote(std::string(page_url));
}

std::string NotAllowedText(std::string_view name) {
  return "Command " + std::string(name) + " not allowed by ACL";
}

std::string NotFoundText(std::string_view name) { return "Command " + std::string(name) + " not found"; }

std::expected<GateDecision, std::string> CheckCall(const CommandAllowList& list, std::string_view wire_name,
                                                   const CallSite& site) {
  const CallName name = ClassifyCallName(wire_name);
  const Origin origin = OriginOfPage(site.page_url);
  // A grant passes when either the window label or the web-view label matches its patterns.
  const auto allowed = [&](std::string_view full_name) {
    return find_grants(list, full_name, site.window_label, site.webview_label, origin).has_value();
  };
  if (const auto* operation = std::get_if<HostOperationName>(&name)) {
    // The refusal echoes the raw wire name, not the rebuilt full name.
    if (!allowed(operation->FullName())) return std::unexpected(NotAllowedText(wire_name));
    return PassToModule{operation->module, operation->operation};
  }
  const auto& command = std::get<OwnCommandName>(name);
  // Remote pages are always checked. Local pages skip the list for own commands unless
  // checks_own_commands is set, so an unknown own command still reaches the command surface.
  const bool check = origin.kind == Origin::Kind::kRemote || list.checks_own_commands;
  if (check && !allowed(command.name)) return std::unexpected(NotAllowedText(wire_name));
  return PassToCommandSurface{command.name};
}

namespace {

bool HasDotComponent(std::string_view path) {
  size_t start = 0;
  // Using <= visits the empty component after a trailing '/'. For "/a/.." the components are "",
  // "a" and "..".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (component == "." || component == "..") return true;
    start = end + 1;
  }
  return false;
}

// "/a//b/" -> "/a/b": the separators as the system reads them.
std::string TidySeparators(std::string_view path) {
  std::string tidy;
  for (const char c : path) {
    if (c != '/' || tidy.empty() || tidy.back() != '/') tidy.push_back(c);
  }
  // A lone "/" is kept as the root. An empty path stays empty.
  if (tidy.size() > 1 && tidy.back() == '/') tidy.pop_back();
  return tidy;
}

bool AnyMatches(const std::vector<LabelPattern>& patterns, std::string_view path) {
  for (const LabelPattern& pattern : patterns) {
    if (pattern.Matches(path, '/')) return true;
  }
  return false;
}

}  // namespace

std::string ForbiddenPathText(std::string_view path) { return "forbidden path: " + std::string(path); }

std::expected<void, std::string> CheckFsPath(const PathAllowance& allowance, const CommandAllowList& list,
                                             std::string_view path) {
  const auto forbidden = [path] { return std::unexpected(ForbiddenPathText(path)); };
  // A "." or ".." component would let a path that names a picked folder's
  // entry reach the folder's parent or elsewhere.
  if (HasDotComponent(path)) return forbidden();
  const std::string tidy = TidySeparators(path);
  // The static empty scope gives a lasting reference when the list has no "fs" entry.
  static const PathScope kNoScope;
  const auto scope = list.global_scopes.find("fs");
  const PathScope& fs_scope = scope == list.global_scopes.end() ? kNoScope : scope->second;
  // Deny patterns are tried first, so a denied path is refused even when the allowance would
  // accept it.
  if (AnyMatches(fs_scope.denied, tidy)) return forbidden();
  if (allowance.IsAllowed(tidy) || AnyMatches(fs_scope.allowed, tidy)) return {};
  return forbidden();
}

}  // namespace quillmere
