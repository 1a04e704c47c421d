// Everything the web-view host needs from the application context, in plain
// types: the window, the icon, the page origin's files, the call gate and the
// per-user folders. GTK-free; the builder fills it from the context.
#ifndef QUILLMERE_HOST_HOST_SETUP_H_
#define QUILLMERE_HOST_HOST_SETUP_H_

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "config/path_allowance.h"
#include "lib/assets/asset_lookup.h"
#include "host/call_dispatch.h"

namespace quillmere::host {

/// Finds the file that answers a request path of the page origin (FindAsset).
using AssetResolver = std::function<std::expected<FoundAsset, std::string>(std::string_view request_path)>;

/// Resolves a per-user folder; creates nothing; fails with "unknown path".
using FolderResolver = std::function<std::expected<std::filesystem::path, std::string>()>;

struct WindowSetup {
  std::string label = "main";
  std::string title;
  /// The web view's size in logical pixels.
  double width = 800.0;
  double height = 600.0;
  bool resizable = true;
  bool decorated = true;
  bool visible = true;
  bool focused = true;
};

/// Straight RGBA pixels, rows top to bottom; the bytes must outlive the host
/// (they are constant data of the program).
struct IconPixels {
  std::span<const std::uint8_t> rgba;
  int width = 0;
  int height = 0;
};

struct HostSetup {
  std::string product_name;
  WindowSetup window;
  IconPixels icon;
  /// The start page's address on the local origin.
  std::string start_url = "quillmere://localhost/index.html";
  FolderResolver app_data_dir;
  FolderResolver app_local_data_dir;
  FolderResolver app_log_dir;
  AssetResolver assets;
  CallGate gate;
  std::shared_ptr<PathAllowance> allowance;
  std::function<std::expected<void, std::string>(std::string_view path)> check_fs_path;
  /// Only the automation program sets this.
  bool allow_automation = false;
};

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_HOST_SETUP_H_
