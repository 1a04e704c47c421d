/*
 * Turns an application context into a HostSetup and hands it, with the facilities and command
 * handler, to RunWebHost. The chainable adders only store their arguments. Run consumes the
 * builder (it is rvalue-qualified) and checks that the context has a window and page assets. It
 * then moves the context into one shared const copy, which the asset, gate and path-check
 * callbacks capture so that it lasts the whole run. Only the first configured window is used.
 */
#include "host/host_builder.h"

#include <utility>

#include "config/call_gate.h"
#include "config/user_folders.h"
#include "host/log.h"
#include "host/web_host.h"
#include "lib/assets/asset_lookup.h"

namespace quillmere::host {
namespace {

constexpr std::string_view kAssetLogTarget = "quillmere::host::assets";

}  // namespace

HostBuilder& HostBuilder::AddFacility(std::unique_ptr<Facility> facility) {
  facilities_.push_back(std::move(facility));
  return *this;
}

HostBuilder& HostBuilder::SetCommandHandler(CommandHandler handler) {
  commands_ = std::move(handler);
  return *this;
}

HostBuilder& HostBuilder::AllowAutomation() {
  allow_automation_ = true;
  return *this;
}

std::expected<void, std::string> HostBuilder::Run(ApplicationContext context) && {
  // Both refusals return before RunWebHost is reached, so nothing is opened for a context that
  // cannot be shown.
  if (context.config.app.windows.empty()) {
    return std::unexpected(std::string("the configuration names no window"));
  }
  if (!context.assets) return std::unexpected(std::string("the context holds no page assets"));
  // Shared so that the host's callbacks can keep reading it for the whole run.
  auto shared = std::make_shared<const ApplicationContext>(std::move(context));
  const MainWindowSpec& window = shared->config.app.windows.front();
  const std::string identifier = shared->config.identifier;

  HostSetup setup;
  setup.product_name = shared->package_info.name;
  setup.window = WindowSetup{window.label,     window.title,   window.width, window.height,
                             window.resizable, window.decorated, window.visible, window.takes_focus};
  setup.icon = IconPixels{shared->default_window_icon.rgba,
                          static_cast<int>(shared->default_window_icon.width),
                          static_cast<int>(shared->default_window_icon.height)};
  // Nothing is trimmed from window.url: "index.html" gives kPageScheme + "://" + kPageHost +
  // "/index.html", while "/index.html" would give a double slash.
  setup.start_url =
      std::string(kPageScheme) + "://" + std::string(kPageHost) + "/" + window.url;
  // Each resolver captures the identifier by copy and resolves its folder anew on every call, not
  // here.
  setup.app_data_dir = [identifier] { return AppDataDir(identifier); };
  setup.app_local_data_dir = [identifier] { return AppLocalDataDir(identifier); };
  setup.app_log_dir = [identifier] { return AppLogDir(identifier); };
  // FindAsset's diagnostic messages go to the log at debug level under the asset target.
  setup.assets = [shared](std::string_view request_path) {
    return FindAsset(*shared->assets, request_path, [](std::string_view message) {
      Log(LogLevel::kDebug, kAssetLogTarget, message);
    });
  };
  // The window has one web view, labelled as the window.
  setup.gate = [shared, label = window.label](std::string_view wire_name, std::string_view page_url) {
    return CheckCall(shared->authority.allow_list, wire_name, CallSite{label, label, page_url});
  };
  // The same allowance object goes to setup.allowance and into the path check, so paths added to
  // it at run time pass check_fs_path at once.
  setup.allowance = std::make_shared<PathAllowance>();
  setup.check_fs_path = [shared, allowance = setup.allowance](std::string_view path) {
    return CheckFsPath(*allowance, shared->authority.allow_list, path);
  };
  setup.allow_automation = allow_automation_;
  // Moving facilities_ and commands_ out leaves the consumed builder empty.
  return RunWebHost(std::move(setup), std::move(facilities_), std::move(commands_));
}

}  // namespace quillmere::host
