/*
 * Builds the built-in list of module manifests and expands a module's default set into full
 * operation names. Most manifests come from OneOperationEach, which makes one "allow-<operation>"
 * permission per operation; the file-system manifest adds permission sets and one extra
 * permission. ResolveDefaultSet walks the default-set entries through ResolveEntry, which follows
 * permissions, sets of the same module and "<module>:default" references to other modules,
 * gathering "<module>|<operation>" strings. A depth cap turns a cyclic chain into an error rather
 * than unbounded recursion.
 */
#include "config/permission_catalogue.h"

#include <algorithm>
#include <utility>

namespace quillmere {

namespace {

constexpr std::string_view kDefaultSet = "default";
// Deep enough for any chain of sets in the catalogue; stops a cycle.
constexpr int kMaxDepth = 8;

using Names = std::vector<std::string_view>;

// Identifiers use dashes where operations use underscores, so "read_text_file" gives
// "allow-read-text-file".
std::string PermissionId(std::string_view operation) {
  std::string id = "allow-" + std::string(operation);
  std::replace(id.begin(), id.end(), '_', '-');
  return id;
}

// A module whose permissions each allow one operation; the default set holds
// the permissions of `defaults`.
ModuleManifest OneOperationEach(std::string_view module, std::string_view what, const Names& defaults,
                                const Names& others, std::vector<PermissionSet> sets = {}) {
  // The sets passed in are stored unchanged. Their entries must be ids that PermissionId gives for
  // operations listed in `defaults` or `others`, or ResolveEntry reports them as unknown.
  ModuleManifest manifest{std::string(module), {}, std::move(sets), {}};
  // Permissions for `defaults` come first, then those for `others`. Each description is built from
  // the operation and `what`, e.g. "Allows the listen operation of events."
  for (const Names* names : {&defaults, &others}) {
    for (const std::string_view operation : *names) {
      manifest.permissions.push_back({PermissionId(operation),
                                      "Allows the " + std::string(operation) + " operation of " +
                                          std::string(what) + ".",
                                      {std::string(operation)}});
    }
  }
  // Only `defaults` enter the default set. Permissions for `others` exist but are reached by a
  // default-set resolution only if a set names them.
  for (const std::string_view operation : defaults) manifest.default_set.push_back(PermissionId(operation));
  return manifest;
}

// Set entries are permission ids, so "read_dir" becomes "allow-read-dir". The set resolves only if
// OneOperationEach made that permission.
PermissionSet Set(std::string_view id, std::string_view description, const Names& operations) {
  PermissionSet set{std::string(id), std::string(description), {}};
  for (const std::string_view operation : operations) set.permissions.push_back(PermissionId(operation));
  return set;
}

ModuleManifest FileSystemModule() {
  const Names reads = {"exists",         "read_dir",
                       "read_file",      "read_text_file",
                       "read_text_file_lines", "read_text_file_lines_next"};
  const Names writes = {"mkdir", "write_file", "write_text_file", "remove", "rename", "copy_file", "truncate"};
  Names defaults = reads;
  // "mkdir" lands at index 1, after "exists", so the default set allows creating folders even
  // though the read-all set leaves it out.
  defaults.insert(defaults.begin() + 1, "mkdir");
  // The second list repeats no default operation, so each permission id occurs once. "write-all"
  // draws "mkdir" from the defaults and the rest of its operations from this list.
  ModuleManifest manifest = OneOperationEach(
      "fs", "the file system", defaults,
      {"write_file", "write_text_file", "remove", "rename", "copy_file", "open", "stat", "lstat", "fstat",
       "truncate", "ftruncate", "read", "write", "seek", "size", "watch", "unwatch"},
      {Set("read-all", "Every read operation.", reads), Set("write-all", "Every write operation.", writes),
       Set("scope_app_index", "Lists the application's folders.", {"exists", "read_dir"}),
       Set("scope_app_recursive", "Reads everything below the application's folders.", reads)});
  // This permission lists the two application-folder grant sets by name as if
  // they were operations. The resolved list keeps them as entries; no
  // operation has either name, so a call under one passes the gate and is
  // answered as not found.
  manifest.permissions.push_back({"allow-app-folder-scopes", "Names the application-folder grant sets.",
                                  {"scope_app_index", "scope_app_recursive"}});
  // Resolving this entry adds "fs|scope_app_index" and "fs|scope_app_recursive" next to the read
  // operations and "fs|mkdir".
  manifest.default_set.push_back("allow-app-folder-scopes");
  return manifest;
}

std::vector<ModuleManifest> Modules() {
  std::vector<ModuleManifest> modules;
  // The core manifest has no permissions or sets of its own. Its default set only refers to nine
  // other modules' default sets, so resolving "core" gathers their operations but none from "log",
  // "dialog", "fs", "shell" or "store".
  modules.push_back({"core",
                     {},
                     {},
                     {"app:default", "event:default", "window:default", "webview:default", "menu:default",
                      "tray:default", "image:default", "path:default", "resources:default"}});
  modules.push_back(OneOperationEach(
      "app", "the application",
      {"version", "name", "host_version", "identifier", "bundle_type", "register_listener", "remove_listener",
       "supports_multiple_windows"},
      {"set_theme", "show", "hide"}));
  // Modules with an empty second list put every operation into the default set.
  modules.push_back(OneOperationEach("event", "events", {"listen", "unlisten", "emit", "emit_to"}, {}));
  modules.push_back(OneOperationEach(
      "window", "windows",
      {"list", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
       "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
       "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "is_always_on_top",
       "title", "current_monitor", "primary_monitor", "monitor_at_point", "available_monitors",
       "cursor_position", "theme", "activity_name", "scene_identifier", "toggle_maximize"},
      {"create", "close", "destroy", "set_title", "set_size", "set_position", "center", "minimize",
       "maximize", "unmaximize", "set_fullscreen", "set_focus", "show", "hide", "set_resizable",
       "set_decorated", "set_always_on_top", "set_icon", "start_dragging"}));
  modules.push_back(OneOperationEach(
      "webview", "web views", {"list", "position", "size", "toggle_devtools"},
      {"create", "close", "set_size", "set_position", "set_focus", "set_zoom", "reparent", "print",
       "clear_browsing_data"}));
  modules.push_back(OneOperationEach(
      "menu", "menus",
      {"create", "append", "prepend", "insert", "remove", "remove_at", "list_items", "get_item", "show_popup",
       "create_default", "set_app_menu", "set_window_menu", "item_text", "set_item_text", "item_enabled",
       "set_item_enabled", "set_accelerator", "set_macos_window_menu", "set_macos_help_menu", "item_checked",
       "set_item_checked", "set_item_icon"},
      {}));
  modules.push_back(OneOperationEach(
      "tray", "tray icons",
      {"create", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
       "set_temp_folder", "set_icon_template", "set_icon_and_template", "set_menu_on_left_click"},
      {}));
  modules.push_back(OneOperationEach("image", "images", {"create", "from_bytes", "from_path", "rgba", "size"}, {}));
  modules.push_back(OneOperationEach(
      "path", "paths",
      {"resolve_folder", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}, {}));
  modules.push_back(OneOperationEach("resources", "host-side resources", {"close"}, {}));
  modules.push_back(OneOperationEach("log", "the logging facility", {"log"}, {}));
  // "ask" and "confirm" get permissions but stay out of the dialog default set.
  modules.push_back(OneOperationEach("dialog", "file dialogs", {"message", "open", "save"}, {"ask", "confirm"}));
  modules.push_back(FileSystemModule());
  // Only "open" is in the shell's default set; "execute", "spawn", "kill" and "stdin_write" stay
  // outside it.
  modules.push_back(OneOperationEach("shell", "the shell", {"open"}, {"execute", "spawn", "kill", "stdin_write"}));
  modules.push_back(OneOperationEach(
      "store", "the settings store",
      {"load", "get_store", "set", "get", "has", "delete", "clear", "reset", "keys", "values", "entries",
       "length", "reload", "save"},
      {}));
  return modules;
}

}  // namespace

PermissionCatalogue::PermissionCatalogue(std::vector<ModuleManifest> modules) : modules_(std::move(modules)) {}

// The search runs in list order, so the first manifest with the name wins; nullptr means no such
// module.
const ModuleManifest* PermissionCatalogue::Find(std::string_view module) const {
  for (const ModuleManifest& manifest : modules_) {
    if (manifest.module == module) return &manifest;
  }
  return nullptr;
}

std::expected<std::set<std::string>, std::string> PermissionCatalogue::ResolveDefaultSet(
    std::string_view module) const {
  // One set collects across all entries, so an operation reached twice, e.g. through a permission
  // and through a set, appears once.
  std::set<std::string> names;
  const ModuleManifest* manifest = Find(module);
  if (manifest == nullptr) return std::unexpected("unknown module `" + std::string(module) + "`");
  // Resolution stops at the first entry that fails and returns its message; names gathered so far
  // are dropped.
  for (const std::string& entry : manifest->default_set) {
    if (auto resolved = ResolveEntry(*manifest, entry, 0, names); !resolved) {
      return std::unexpected(resolved.error());
    }
  }
  return names;
}

std::expected<void, std::string> PermissionCatalogue::ResolveEntry(const ModuleManifest& manifest,
                                                                   std::string_view entry, int depth,
                                                                   std::set<std::string>& out) const {
  const auto unknown = [&] {
    return std::unexpected("unknown permission `" + std::string(entry) + "` of module `" + manifest.module + "`");
  };
  // The depth counts nested references. Past 8 the entry is reported as unknown, which also ends a
  // set or default set that refers back to itself.
  if (depth > kMaxDepth) return unknown();
  // A colon marks a reference to a module's default set, and only the "default" suffix is
  // accepted. "fs:read-all" therefore fails as an unknown permission of the current module.
  if (const size_t colon = entry.find(':'); colon != std::string_view::npos) {
    const ModuleManifest* other = Find(entry.substr(0, colon));
    if (other == nullptr || entry.substr(colon + 1) != kDefaultSet) return unknown();
    // The other module's entries resolve against its own manifest, so "app:default" under "core"
    // yields "app|version" and the rest of app's defaults.
    for (const std::string& name : other->default_set) {
      if (auto resolved = ResolveEntry(*other, name, depth + 1, out); !resolved) return resolved;
    }
    return {};
  }
  // Permissions are searched before sets, so if a permission and a set share an identifier, the
  // entry resolves to the permission.
  for (const Permission& permission : manifest.permissions) {
    if (permission.identifier != entry) continue;
    // A full name joins the module and the operation with "|", e.g. "fs|read_dir".
    for (const std::string& operation : permission.operations) out.insert(manifest.module + "|" + operation);
    return {};
  }
  for (const PermissionSet& set : manifest.permission_sets) {
    if (set.identifier != entry) continue;
    for (const std::string& name : set.permissions) {
      if (auto resolved = ResolveEntry(manifest, name, depth + 1, out); !resolved) return resolved;
    }
    return {};
  }
  return unknown();
}

// Each call builds a fresh catalogue.
PermissionCatalogue BuiltInPermissionCatalogue() { return PermissionCatalogue(Modules()); }

// The order follows Modules(), with "core" and "log" left out.
std::vector<std::string_view> GrantedModules() {
  return {"app", "event", "window", "webview", "menu", "tray", "image", "path", "resources",
          "dialog", "fs", "shell", "store"};
}

}  // namespace quillmere
