// A small absolute-URL parser for the addresses the configuration and the call
// gate look at (the development server, the calling page's address).
#ifndef QUILLMERE_CONFIG_URL_H_
#define QUILLMERE_CONFIG_URL_H_

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere {

/// scheme://[user@]host[:port][/path][?query][#fragment], or scheme:path for a
/// scheme without an authority.
struct Url {
  std::string scheme;  ///< lower case
  std::string host;    ///< lower case; empty without an authority
  std::optional<std::uint16_t> port;
  std::string path;    ///< as written, "/" when an authority has no path
  std::string query;   ///< without "?"
  std::string fragment;  ///< without "#"

  /// The port given, or the scheme's usual one (http 80, https 443).
  std::optional<std::uint16_t> EffectivePort() const;
};

/// Fails with "invalid URL `<text>`: <reason>" for a missing or malformed
/// scheme, an empty host after "//", a bad port or white space or control
/// characters in the text.
std::expected<Url, std::string> ParseUrl(std::string_view text);

}  // namespace quillmere

#endif  // QUILLMERE_CONFIG_URL_H_
