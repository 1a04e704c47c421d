/*
 * Serves the page scheme from an AssetResolver. RegisterAssetScheme hands WebKit a heap copy of
 * the resolver, which the destroy callback deletes. ServeAsset answers each request with the
 * resolved bytes and content type, or fails it with the resolver's error text, always as
 * G_IO_ERROR_NOT_FOUND.
 */
#include "host/asset_scheme.h"

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "host/log.h"

namespace quillmere::host {
namespace {

constexpr std::string_view kLogTarget = "quillmere::host::assets";

void FailRequest(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void ServeAsset(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& find = *static_cast<const AssetResolver*>(user_data);
  try {
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A request with no path is looked up as the empty string.
    auto routed = find(path ? path : "");
    if (!routed) {
      Log(LogLevel::kError, kLogTarget, routed.error());
      FailRequest(request, routed.error());
      return;
    }
    // The bytes move into a GBytes that the stream keeps alive as long as WebKit reads.
    auto* bytes_owner = new std::vector<std::uint8_t>(std::move(routed->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(
        bytes_owner->data(), bytes_owner->size(),
        [](gpointer owner) { delete static_cast<std::vector<std::uint8_t>*>(owner); }, bytes_owner);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    const std::string content_type(routed->content_type);
    webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Only this function's references are released here; the response holds the stream, and the
    // stream holds the bytes.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  } catch (const std::exception& error) {
    FailRequest(request, std::string("asset request failed: ") + error.what());
  } catch (...) {
    FailRequest(request, "asset request failed");
  }
}

}  // namespace

void RegisterAssetScheme(WebKitWebContext* context, AssetResolver find) {
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), ServeAsset, new AssetResolver(std::move(find)),
      [](gpointer data) { delete static_cast<AssetResolver*>(data); });
}

}  // namespace quillmere::host
