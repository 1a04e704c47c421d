// The window "main": a GTK window holding the web view, its web context with
// the page origin and the website data under the local per-user folder.
// GTK/WebKit header; host only.
#ifndef QUILLMERE_HOST_MAIN_WINDOW_H_
#define QUILLMERE_HOST_MAIN_WINDOW_H_

#include <filesystem>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "host/call_dispatch.h"
#include "host/host_setup.h"

namespace quillmere::host {

struct MainWindow {
  GtkWindow* window = nullptr;
  WebKitWebView* web_view = nullptr;
};

/// Builds the web context (website data rooted in `local_data_dir`, the page
/// scheme, automation when the setup allows it), the web view with the
/// facilities' `init_scripts` injected at document start and the bridge
/// connected to `dispatcher`, and the window around it, shown and focused,
/// loading the start page. The window's size is the setup's times the
/// display's text scale (GTK adds the integer window scale), so that the page
/// always has the setup's size in CSS pixels. Closing the window quits the GTK main loop.
/// `dispatcher` must outlive the window.
MainWindow OpenMainWindow(const HostSetup& setup, const std::filesystem::path& local_data_dir,
                          const std::vector<std::string>& init_scripts,
                          const CallDispatcher* dispatcher);

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_MAIN_WINDOW_H_
