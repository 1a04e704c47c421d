// The permission catalogue that the host and its facilities publish: for each
// of the fifteen modules the permissions (each allowing some operations), the
// permission sets (named groups of permissions) and the default set. Start-up
// hands it to the permission authority; no call decision reads it.
#ifndef QUILLMERE_CONFIG_PERMISSION_CATALOGUE_H_
#define QUILLMERE_CONFIG_PERMISSION_CATALOGUE_H_

#include <expected>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

/// One permission: the operations of its module that it allows.
struct Permission {
  std::string identifier;
  std::string description;
  std::vector<std::string> operations;
};

/// A named group of permissions of the same module.
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

/// One module's manifest. `default_set` names permissions or permission sets of
/// this module, or "<module>:default" for another module's default set.
struct ModuleManifest {
  std::string module;
  std::vector<Permission> permissions;
  std::vector<PermissionSet> permission_sets;
  std::vector<std::string> default_set;
};

class PermissionCatalogue {
 public:
  explicit PermissionCatalogue(std::vector<ModuleManifest> modules);

  const std::vector<ModuleManifest>& modules() const { return modules_; }
  const ModuleManifest* Find(std::string_view module) const;

  /// The full names ("<module>|<operation>") that the default set of `module`
  /// allows, following sets and other modules' defaults. Fails with
  /// "unknown module `m`" or "unknown permission `p` of module `m`".
  std::expected<std::set<std::string>, std::string> ResolveDefaultSet(std::string_view module) const;

 private:
  std::expected<void, std::string> ResolveEntry(const ModuleManifest& manifest, std::string_view entry,
                                                int depth, std::set<std::string>& out) const;
  std::vector<ModuleManifest> modules_;
};

/// The fifteen modules: "core" and its sub-modules "app", "event", "window",
/// "webview", "menu", "tray", "image", "path", "resources", and the facilities
/// "log", "dialog", "fs", "shell", "store".
PermissionCatalogue BuiltInPermissionCatalogue();

/// The thirteen modules whose default sets the page is granted (all but "core",
/// whose operations are its sub-modules', and "log").
std::vector<std::string_view> GrantedModules();

}  // namespace quillmere

#endif  // QUILLMERE_CONFIG_PERMISSION_CATALOGUE_H_
