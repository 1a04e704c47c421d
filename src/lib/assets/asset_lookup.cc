/*
 * Maps a page request path to a stored file. PercentDecode turns the raw path into text, and
 * FindAsset trims it and tries up to four candidate paths. AssetKey puts each candidate into the
 * table's key form, and ContentTypeFor picks the header from the served key's extension. Each
 * lookup inflates a Brotli stream afresh through EmbeddedAssetTable::Get, and nothing is kept
 * between calls.
 */
#include "lib/assets/asset_lookup.h"

#include <array>
#include <cctype>
#include <utility>

#include "lib/base/unicode_text.h"

namespace quillmere {
namespace {

// Gives the value of one hex digit in either case, or -1 for any other character, which lets
// PercentDecode leave a malformed escape as written.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct ContentTypeEntry {
  std::string_view extension;
  std::string_view type;
};

// Every extension here is lowercase because EqualsIgnoringCase folds only its first argument; an
// entry written in uppercase would never match.
constexpr std::array<ContentTypeEntry, 20> kContentTypes{{
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"css", "text/css"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"txt", "text/plain"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"wasm", "application/wasm"},
    {"xml", "application/xml"},
}};

// Only `a` is lowered, so `b` must already be lowercase: "CSS" matches "css".
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

}  // namespace

std::string PercentDecode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits after the '%'. "%41" becomes 'A' and skips both digits, while
    // "%zz", or "%" and "%4" at the very end, are copied byte by byte.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else {
      bytes.push_back(text[i]);
    }
  }
  // The decoded bytes can form any sequence, so UTF-8 is checked only after every escape is
  // resolved; "%e6%97" alone yields a single U+FFFD.
  return DecodeUtf8(bytes);
}

std::string AssetKey(std::string_view path) {
  std::string key;
  size_t start = 0;
  // `<=` runs one last, possibly empty, component after the final '/'. For "js//./app.js" the
  // empty and "." pieces drop out, giving "/js/app.js".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view component = path.substr(start, end - start);
    if (!component.empty() && component != ".") {
      key.push_back('/');
      key.append(component);
    }
    start = end + 1;
  }
  return key.empty() ? std::string("/") : key;
}

std::expected<FoundAsset, std::string> FindAsset(const EmbeddedAssetTable& table,
                                                 std::string_view request_path,
                                                 const AssetDebugLog& debug) {
  // The slash is cut before decoding, so "/docs/" becomes "docs" and can reach docs/index.html; an
  // escaped "%2F" at the end is not removed.
  if (!request_path.empty() && request_path.back() == '/') request_path.remove_suffix(1);
  std::string path = PercentDecode(request_path);
  // A request of "" or "/" arrives here empty; naming index.html directly lets the first candidate
  // hit without any fallback record.
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  // Each candidate but the first carries the record sent just before it is tried, so a hit on the
  // third candidate has already reported both the second and the third.
  const std::array<std::pair<std::string, std::string>, 4> candidates{{
      {path, ""},
      {path + ".html", "Asset `" + path + "` not found; fallback to " + path + ".html"},
      {path + "/index.html", "Asset `" + path + "` not found; fallback to " + path + "/index.html"},
      {"index.html", "Asset `" + path + "` not found; fallback to index.html"},
  }};
  for (const auto& [candidate, record] : candidates) {
    if (!record.empty() && debug) debug(record);
    std::string key = AssetKey(candidate);
    // Get matches keys exactly, so "/INDEX.HTML" misses every candidate but the final index.html.
    if (auto bytes = table.Get(key)) {
      // A page is text: it goes out as well-formed UTF-8.
      if (key.ends_with(".html")) {
        // Only keys ending in lowercase ".html" are re-encoded; scripts, images and other files
        // keep their stored bytes.
        const std::string text = DecodeUtf8({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
        bytes->assign(text.begin(), text.end());
      }
      // The type comes from the served key, so a fallback to index.html is typed as HTML whatever
      // the request named.
      return FoundAsset{key, std::move(*bytes), ContentTypeFor(key)};
    }
  }
  return std::unexpected("asset not found: " + path);
}

std::string_view ContentTypeFor(std::string_view key) {
  const size_t slash = key.rfind('/');
  const size_t dot = key.rfind('.');
  // No dot, or a last dot that lies in a directory name as in "/dir.d/file", means the key has no
  // extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return "application/octet-stream";
  }
  // The extension is what follows the last dot, so "a.b.js" gives "js".
  const std::string_view extension = key.substr(dot + 1);
  for (const ContentTypeEntry& entry : kContentTypes) {
    if (EqualsIgnoringCase(extension, entry.extension)) return entry.type;
  }
  return "application/octet-stream";
}

}  // namespace quillmere
