// The yardstick for web_view_bench: a GTK window of 500 by 450 holding a
// WebKitGTK web view with every setting at its default, showing the page of
// the given folder. The page is served through a URI scheme of the same name
// as the program's, since it addresses its files by absolute paths. Prints
// "ready" on standard output when the page has loaded.
//
//   plain_web_window <page-folder>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

const char* ContentType(std::string_view path) {
  if (path.ends_with(".html")) return "text/html";
  if (path.ends_with(".css")) return "text/css";
  if (path.ends_with(".js")) return "text/javascript";
  return "application/octet-stream";
}

void ServeFile(WebKitURISchemeRequest* request, gpointer folder) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  const std::string file = static_cast<const char*>(folder) + path;
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(file.c_str(), &contents, &length, &error)) {
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), ContentType(path));
  g_object_unref(stream);
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::puts("ready");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plain_web_window <page-folder>\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  webkit_web_context_register_uri_scheme(webkit_web_context_get_default(), "quillmere", ServeFile, argv[1],
                                         nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "plain");
  gtk_window_set_default_size(GTK_WINDOW(window), 500, 450);
  GtkWidget* web_view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), web_view);
  g_signal_connect(web_view, "load-changed", G_CALLBACK(OnLoadChanged), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(web_view), "quillmere://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
