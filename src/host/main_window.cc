#include "host/main_window.h"

#include <cmath>

#include "config/call_gate.h"
#include "host/asset_scheme.h"
#include "host/automation.h"
#include "host/log.h"
#include "host/script_bridge.h"

namespace quillmere::host {
namespace {

constexpr std::string_view kLogTarget = "quillmere::host::window";

WebKitWebContext* NewWebContext(const HostSetup& setup, const std::filesystem::path& data_dir) {
  const std::string folder = data_dir.string();
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", folder.c_str(), "base-cache-directory", folder.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  RegisterAssetScheme(context, setup.assets);
  // One local page, never browsed away from: no memory or disk cache of
  // visited documents and resources.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

// A form of a few fields draws well without the GPU: accelerated compositing
// would bring a GL stack into the web process for nothing. A window open to
// automation keeps the engine's default: WebKitGTK 2.50 answers a WebDriver
// screenshot only from a composited frame, and without one the request never
// ends.
WebKitSettings* NewSettings(bool allow_automation) {
  if (allow_automation) return webkit_settings_new();
  return webkit_settings_new_with_settings("hardware-acceleration-policy",
                                           WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr);
}

WebKitUserContentManager* NewContentManager(const std::vector<std::string>& init_scripts) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  for (const std::string& source : init_scripts) {
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
  }
  return manager;
}

void SetWindowIcon(GtkWindow* window, const IconPixels& icon) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    Log(LogLevel::kWarn, kLogTarget, "window icon left out: its pixel data does not match its size");
    return;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               icon.width, icon.height, icon.width * 4, nullptr,
                                               nullptr);
  gtk_window_set_icon(window, pixbuf);
  g_object_unref(pixbuf);
}

// A close request from the page's side (window.close(), or an automation
// client closing its browsing context) goes the way of the close button.
void OnWebViewClose(WebKitWebView* /*web_view*/, gpointer window) {
  gtk_window_close(GTK_WINDOW(window));
}

// The window shows the embedded page and nothing else: a file dropped on it, or
// any other attempt to load an address of another origin into it, would
// replace the page and lose what the user typed. "about:" pages carry nothing
// and are left to the automation driver.
gboolean OnDecidePolicy(WebKitWebView* /*web_view*/, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer /*data*/) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view address = uri != nullptr ? uri : "";
  if (address.starts_with("about:") || OriginOfPage(address).kind == Origin::Kind::kLocal) return FALSE;
  Log(LogLevel::kInfo, kLogTarget, "navigation away from the page refused: " + std::string(address));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Marks the moment the page is ready in the log (and on standard output).
void OnLoadChanged(WebKitWebView* web_view, WebKitLoadEvent event, gpointer /*data*/) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const char* uri = webkit_web_view_get_uri(web_view);
  Log(LogLevel::kInfo, kLogTarget, "page loaded: " + std::string(uri != nullptr ? uri : ""));
}

// WebKit lays the page out at the screen's font resolution over 96 CSS pixels
// per logical pixel (Xft.dpi with GDK_DPI_SCALE applied); GTK multiplies
// logical pixels by the integer GDK_SCALE itself. Scaling the logical size by
// the first keeps the page's viewport at the window record's size.
double TextScale() {
  constexpr double kBaseDpi = 96.0;
  const double dpi = gdk_screen_get_resolution(gdk_screen_get_default());
  return dpi > 0 ? dpi / kBaseDpi : 1.0;
}

}  // namespace

MainWindow OpenMainWindow(const HostSetup& setup, const std::filesystem::path& local_data_dir,
                          const std::vector<std::string>& init_scripts,
                          const CallDispatcher* dispatcher) {
  WebKitWebContext* context = NewWebContext(setup, local_data_dir);
  if (setup.allow_automation) AllowAutomation(context, setup.product_name);
  WebKitUserContentManager* manager = NewContentManager(init_scripts);
  WebKitSettings* settings = NewSettings(setup.allow_automation);

  auto* web_view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", manager, "settings", settings,
      "is-controlled-by-automation", setup.allow_automation ? TRUE : FALSE, nullptr));
  // WebKitGTK binds no zoom keys of its own, so keyboard zoom stays off
  // without a setting.
  g_object_unref(settings);
  g_object_unref(manager);
  g_object_unref(context);  // the web view holds it
  if (!ConnectScriptBridge(webkit_web_view_get_user_content_manager(web_view), web_view,
                           dispatcher)) {
    Log(LogLevel::kError, kLogTarget, "the command bridge could not be registered");
  }
  if (setup.allow_automation) UseForAutomation(context, web_view);
  g_signal_connect(web_view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
  g_signal_connect(web_view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window, setup.window.title.c_str());
  const double text_scale = TextScale();
  gtk_window_set_default_size(window, static_cast<int>(std::lround(setup.window.width * text_scale)),
                              static_cast<int>(std::lround(setup.window.height * text_scale)));
  gtk_window_set_resizable(window, setup.window.resizable);
  gtk_window_set_decorated(window, setup.window.decorated);
  gtk_window_set_accept_focus(window, TRUE);
  SetWindowIcon(window, setup.icon);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(web_view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  if (setup.allow_automation) g_signal_connect(web_view, "close", G_CALLBACK(OnWebViewClose), window);

  webkit_web_view_load_uri(web_view, setup.start_url.c_str());
  if (setup.window.visible) {
    gtk_widget_show_all(GTK_WIDGET(window));
    if (setup.window.focused) {
      gtk_window_present(window);
      gtk_widget_grab_focus(GTK_WIDGET(web_view));
    }
  }
  return MainWindow{window, web_view};
}

}  // namespace quillmere::host
