// The constant application context: everything the web-view host needs before
// its window opens (identity, the one window, security settings, page
// permissions, window icon, embedded page). Built once at start-up from
// literals; nothing in it changes afterwards.
#ifndef QUILLMERE_CONFIG_APPLICATION_CONTEXT_H_
#define QUILLMERE_CONFIG_APPLICATION_CONTEXT_H_

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/command_allow_list.h"
#include "config/semantic_version.h"
#include "config/url.h"
#include "lib/assets/embedded_asset_table.h"

namespace quillmere {

/// The one window. Sizes are the client area in logical pixels.
struct MainWindowSpec {
  std::string label = "main";
  /// Start page, relative to the page origin (asset key "/index.html").
  std::string url = "index.html";
  std::string title = "Quillmere";
  double width = 500.0;
  double height = 450.0;
  std::optional<double> x;  ///< none: the system places the window
  std::optional<double> y;
  bool centered = false;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool create_at_startup = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorated = true;
  bool shadow = true;
  bool visible = true;
  bool takes_focus = true;
  bool focusable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool on_all_workspaces = false;
  bool skip_taskbar = false;
  bool content_protected = false;
  std::optional<std::string> theme;  ///< none: nothing forced
  bool file_drop_enabled = true;
  std::optional<bool> developer_tools;  ///< none: the host's build default
  bool zoom_hotkeys_enabled = false;
  bool private_browsing = false;
  bool browser_extensions = false;
  bool secure_page_scheme = false;
  bool scripts_disabled = false;
  std::optional<std::string> background_color;
  std::optional<std::string> background_throttling;
  std::optional<std::string> web_data_folder;  ///< none: the local data folder
  bool general_autofill = true;
  bool link_preview = true;
  std::optional<std::string> user_agent;
  std::optional<std::string> proxy_url;
  std::optional<std::string> browser_arguments;
  std::optional<std::string> window_class_name;
  std::optional<std::string> parent_window;
};

/// What the host adds to or allows the page. All off or absent here.
struct SecuritySettings {
  std::optional<std::string> content_security_policy;
  std::optional<std::string> development_content_security_policy;
  bool freeze_prototype = false;
  bool serve_disk_files = false;
  bool isolation_layer = false;
  bool global_scripting_object = false;
  std::map<std::string, std::string> extra_headers;
  std::vector<std::string> permission_declarations;
};

struct ApplicationSection {
  std::vector<MainWindowSpec> windows;
  SecuritySettings security;
};

struct BuildSection {
  std::string page_folder;  ///< "../build"
  Url development_server;
};

struct PackagingSection {
  std::vector<std::string> icons;  ///< the five icon files, in order
};

struct BuiltInConfiguration {
  std::string product_name;    ///< "Quillmere"
  std::string version;         ///< "1.1.0"
  std::string identifier;      ///< "com.quillmere.app"; names the per-user folders
  ApplicationSection app;
  BuildSection build;
  PackagingSection packaging;
  /// Module name -> settings; empty: every facility runs with its defaults.
  std::map<std::string, nlohmann::json> facility_settings;
};

struct PackageIdentity {
  std::string name;  ///< the product name; the log file is named after it
  SemanticVersion version;
  std::string author;
  std::string description;
  std::string package_name;
};

/// 32 x 32 pixels, four bytes each (red, green, blue, alpha), rows from the top;
/// `rgba` refers to constant data of the program.
struct DefaultWindowIcon {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ApplicationContext {
  BuiltInConfiguration config;
  PackageIdentity package_info;
  DefaultWindowIcon default_window_icon;
  PermissionAuthority authority;
  std::unique_ptr<EmbeddedAssetTable> assets;
};

/// Builds the context from literals and `assets`; reads no file and no
/// environment variable. Fails (start-up then exits with 101) only when a
/// literal does not parse: the development-server address, the version or a
/// window pattern of the allow-list.
std::expected<ApplicationContext, std::string> build_application_context(EmbeddedAssetTable assets);

}  // namespace quillmere

#endif  // QUILLMERE_CONFIG_APPLICATION_CONTEXT_H_
