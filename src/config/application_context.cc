/*
 * Builds the application context from constants. These are the identity, one main window titled
 * with the product name, build and packaging settings, the package identity, the window icon and
 * the permission authority. The passed asset table moves to the heap and the context owns it. Each
 * parse that can fail returns its error string at once, so no partly filled context is returned.
 */
#include "config/application_context.h"

#include <utility>

#include "config/default_window_icon.h"

namespace quillmere {

namespace {

constexpr std::string_view kProductName = "Quillmere";
constexpr std::string_view kVersion = "1.1.0";
constexpr std::string_view kIdentifier = "com.quillmere.app";
// The page's own development server (a local run of the page build).
constexpr std::string_view kDevelopmentServer = "http://localhost:5173";

}  // namespace

std::expected<ApplicationContext, std::string> build_application_context(EmbeddedAssetTable assets) {
  BuiltInConfiguration config;
  config.product_name = kProductName;
  config.version = kVersion;
  config.identifier = kIdentifier;

  MainWindowSpec window;
  window.title = kProductName;
  config.app.windows.push_back(std::move(window));

  // The address is parsed from a literal at run time; its error text is returned unchanged.
  auto development_server = ParseUrl(kDevelopmentServer);
  if (!development_server) return std::unexpected(development_server.error());
  config.build.page_folder = "../build";
  config.build.development_server = std::move(*development_server);

  config.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                            "icons/icon.ico"};

  // The context owns the table through a unique_ptr; the caller's table is left moved-from.
  auto page_assets = std::make_unique<EmbeddedAssetTable>(std::move(assets));

  // The same literal as `config.version`, parsed into its structured form for the package
  // identity.
  auto version = ParseSemanticVersion(kVersion);
  if (!version) return std::unexpected(version.error());
  PackageIdentity package_info{std::string(kProductName), std::move(*version), "The Quillmere developers",
                               "Packs the files that one Git commit changed into a ZIP archive",
                               std::string(kProductName)};

  auto allow_list = BuiltInCommandAllowList();
  if (!allow_list) return std::unexpected(allow_list.error());

  // The icon is 32 by 32 pixels from kWindowIconRgba; the authority pairs the built-in catalogue
  // with the parsed allow-list.
  return ApplicationContext{
      std::move(config),
      std::move(package_info),
      DefaultWindowIcon{kWindowIconRgba, 32, 32},
      PermissionAuthority{BuiltInPermissionCatalogue(), std::move(*allow_list)},
      std::move(page_assets),
  };
}

}  // namespace quillmere
