/*
 * Builds the built-in allow list and answers grant lookups. Each of the 119 full names in the
 * fixed table gets one grant, for local pages in the window "main". find_grants consults the
 * denied map first, then the allowed entry, then filters each grant by its origin rule
 * (OriginRule::Accepts) and by its label patterns. The result is either the surviving grants or
 * nothing.
 */
#include "config/command_allow_list.h"

#include <array>

namespace quillmere {

namespace {

// The resolved default sets of the thirteen granted modules, in key order.
// A test keeps this table equal to what the catalogue resolves.
constexpr std::array<std::string_view, 119> kAllowedOperations{
    // app
    "app|bundle_type",
    "app|host_version",
    "app|identifier",
    "app|name",
    "app|register_listener",
    "app|remove_listener",
    "app|supports_multiple_windows",
    "app|version",
    // dialog
    "dialog|message",
    "dialog|open",
    "dialog|save",
    // event
    "event|emit",
    "event|emit_to",
    "event|listen",
    "event|unlisten",
    // fs
    "fs|exists",
    "fs|mkdir",
    "fs|read_dir",
    "fs|read_file",
    "fs|read_text_file",
    "fs|read_text_file_lines",
    "fs|read_text_file_lines_next",
    "fs|scope_app_index",
    "fs|scope_app_recursive",
    // image
    "image|create",
    "image|from_bytes",
    "image|from_path",
    "image|rgba",
    "image|size",
    // menu
    "menu|append",
    "menu|create",
    "menu|create_default",
    "menu|get_item",
    "menu|insert",
    "menu|item_checked",
    "menu|item_enabled",
    "menu|item_text",
    "menu|list_items",
    "menu|prepend",
    "menu|remove",
    "menu|remove_at",
    "menu|set_accelerator",
    "menu|set_app_menu",
    "menu|set_item_checked",
    "menu|set_item_enabled",
    "menu|set_item_icon",
    "menu|set_item_text",
    "menu|set_macos_help_menu",
    "menu|set_macos_window_menu",
    "menu|set_window_menu",
    "menu|show_popup",
    // path
    "path|basename",
    "path|dirname",
    "path|extname",
    "path|is_absolute",
    "path|join",
    "path|normalize",
    "path|resolve",
    "path|resolve_folder",
    // resources
    "resources|close",
    // shell
    "shell|open",
    // store
    "store|clear",
    "store|delete",
    "store|entries",
    "store|get",
    "store|get_store",
    "store|has",
    "store|keys",
    "store|length",
    "store|load",
    "store|reload",
    "store|reset",
    "store|save",
    "store|set",
    "store|values",
    // tray
    "tray|create",
    "tray|get_by_id",
    "tray|remove_by_id",
    "tray|set_icon",
    "tray|set_icon_and_template",
    "tray|set_icon_template",
    "tray|set_menu",
    "tray|set_menu_on_left_click",
    "tray|set_temp_folder",
    "tray|set_title",
    "tray|set_tooltip",
    "tray|set_visible",
    // webview
    "webview|list",
    "webview|position",
    "webview|size",
    "webview|toggle_devtools",
    // window
    "window|activity_name",
    "window|available_monitors",
    "window|current_monitor",
    "window|cursor_position",
    "window|inner_position",
    "window|inner_size",
    "window|is_always_on_top",
    "window|is_closable",
    "window|is_decorated",
    "window|is_enabled",
    "window|is_focused",
    "window|is_fullscreen",
    "window|is_maximizable",
    "window|is_maximized",
    "window|is_minimizable",
    "window|is_minimized",
    "window|is_resizable",
    "window|is_visible",
    "window|list",
    "window|monitor_at_point",
    "window|outer_position",
    "window|outer_size",
    "window|primary_monitor",
    "window|scale_factor",
    "window|scene_identifier",
    "window|theme",
    "window|title",
    "window|toggle_maximize",
};

}  // namespace

bool OriginRule::Accepts(const Origin& origin) const {
  // A grant without a remote pattern accepts only local pages. A grant with one accepts only
  // matching remote pages, so it never accepts a local page.
  if (!remote_pattern) return origin.kind == Origin::Kind::kLocal;
  return origin.kind == Origin::Kind::kRemote && remote_pattern->Matches(origin.address);
}

// The span views the static array, so it stays valid for the whole program.
std::span<const std::string_view> BuiltInAllowedOperations() { return kAllowedOperations; }

std::expected<CommandAllowList, std::string> BuiltInCommandAllowList() {
  CommandAllowList list;
  for (const std::string_view name : kAllowedOperations) {
    // The pattern is parsed once per entry so that each grant owns its own. A parse failure is the
    // only way this function fails.
    auto window = LabelPattern::Parse(kMainWindowLabel);
    if (!window) return std::unexpected(window.error());
    // A default OriginRule means local pages only. The web-view patterns are empty and there is no
    // scope reference.
    OperationGrant grant{OriginRule{}, {std::move(*window)}, {}, std::nullopt};
    // operator[] creates the entry. Because the table names are distinct, each vector ends up with
    // exactly one grant.
    list.allowed[std::string(name)].push_back(std::move(grant));
  }
  // The "fs" scope exists but is empty, so CheckFsPath relies only on the picked-path allowance.
  list.global_scopes["fs"] = PathScope{};
  list.checks_own_commands = false;
  return list;
}

std::optional<std::vector<OperationGrant>> find_grants(const CommandAllowList& list,
                                                        std::string_view full_name,
                                                        std::string_view window_label,
                                                        std::string_view webview_label,
                                                        const Origin& origin) {
  // Any denied entry blocks the whole name. The grants stored under it are not examined.
  if (list.denied.contains(full_name)) return std::nullopt;
  const auto entry = list.allowed.find(full_name);
  if (entry == list.allowed.end()) return std::nullopt;
  std::vector<OperationGrant> grants;
  for (const OperationGrant& grant : entry->second) {
    if (!grant.origin.Accepts(origin)) continue;
    const auto matches = [](const std::vector<LabelPattern>& patterns, std::string_view label) {
      for (const LabelPattern& pattern : patterns) {
        // Matching is case-sensitive here, as the lookup tests show: the window label "Main" does
        // not match "main".
        if (pattern.Matches(label)) return true;
      }
      return false;
    };
    // Either label matching is enough. For example, "store|load" from window "other": the entry
    // exists and the local origin is accepted, but "main" does not match "other" and there are no
    // web-view patterns, so the grant is dropped.
    if (matches(grant.webview_patterns, webview_label) || matches(grant.window_patterns, window_label)) {
      grants.push_back(grant);
    }
  }
  // An empty result becomes nullopt, so callers only need to test has_value.
  if (grants.empty()) return std::nullopt;
  return grants;
}

}  // namespace quillmere
