// Answers a page request of the host's page origin from the embedded table:
// the request path becomes a key, with fallbacks so that any path that names
// no file gets the main page.
#ifndef QUILLMERE_LIB_ASSETS_ASSET_LOOKUP_H_
#define QUILLMERE_LIB_ASSETS_ASSET_LOOKUP_H_

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/assets/embedded_asset_table.h"

namespace quillmere {

/// The file that answers a request.
struct FoundAsset {
  /// The key that was served ("/index.html").
  std::string key;
  /// The decoded bytes as stored; for a ".html" key with each invalid UTF-8
  /// sequence replaced by U+FFFD.
  std::vector<std::uint8_t> bytes;
  /// The Content-Type for `key` (see ContentTypeFor).
  std::string_view content_type;
};

/// Receives each debug record of a fallback, e.g.
/// "Asset `settings` not found; fallback to settings.html".
using AssetDebugLog = std::function<void(std::string_view message)>;

/// Finds the asset for `request_path` (the URI path the page asked for): one
/// trailing "/" removed, percent-escapes decoded (invalid UTF-8 becomes U+FFFD),
/// "" becomes "index.html", the leading "/" dropped; then the key, the path +
/// ".html", the path + "/index.html" and "index.html" are tried in that order,
/// each miss reported to `debug` (may be empty). The records and the error name
/// the path as decoded. Fails with "asset not found: " + path only when even
/// "index.html" is missing.
std::expected<FoundAsset, std::string> FindAsset(const EmbeddedAssetTable& table,
                                                 std::string_view request_path,
                                                 const AssetDebugLog& debug);

/// The key for a decoded path: its "/"-separated components, empty and "."
/// ones left out, joined with "/" after a leading "/".
std::string AssetKey(std::string_view path);

/// Decodes %XX escapes (a malformed escape stays as written) and replaces each
/// invalid UTF-8 sequence of the result with U+FFFD.
std::string PercentDecode(std::string_view text);

/// The Content-Type by the key's extension, case-insensitive: "text/html;
/// charset=utf-8", "text/css", "text/javascript", "application/json",
/// "text/plain", "image/png", ...; "application/octet-stream" when unknown.
std::string_view ContentTypeFor(std::string_view key);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_ASSETS_ASSET_LOOKUP_H_
