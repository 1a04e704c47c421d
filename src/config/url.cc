/*
 * Splits URL text into scheme, host, port, path, query and fragment without percent-decoding,
 * lowering the scheme and host. The fragment is cut before the query, so a "?" after "#" stays in
 * the fragment. Text without "//" after the scheme keeps everything before "?" as the path and
 * sets no host. EffectivePort supplies the well-known port for http and https when none was
 * written.
 */
#include "config/url.h"

#include <cctype>
#include <charconv>

namespace quillmere {

namespace {

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::unexpected<std::string> Invalid(std::string_view text, std::string_view reason) {
  return std::unexpected("invalid URL `" + std::string(text) + "`: " + std::string(reason));
}

bool IsSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::optional<std::uint16_t> Url::EffectivePort() const {
  if (port) return port;
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return std::nullopt;
}

std::expected<Url, std::string> ParseUrl(std::string_view text) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes up to 0x20 include the space, so any unescaped space rejects the URL.
    if (byte <= 0x20 || byte == 0x7F) return Invalid(text, "white space or control character");
  }
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return Invalid(text, "no scheme");
  const std::string_view scheme = text.substr(0, colon);
  // The scheme must begin with a letter; letters, digits, "+", "-" and "." may follow.
  if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return Invalid(text, "bad scheme");
  for (const char c : scheme) {
    if (!IsSchemeChar(c)) return Invalid(text, "bad scheme");
  }
  Url url;
  url.scheme = Lower(scheme);
  std::string_view rest = text.substr(colon + 1);

  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (const size_t question = rest.find('?'); question != std::string_view::npos) {
    url.query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }
  // For "mailto:a@b" the path is "a@b" and the host stays empty.
  if (!rest.starts_with("//")) {
    url.path = rest;
    return url;
  }

  rest.remove_prefix(2);
  const size_t path_start = rest.find('/');
  std::string_view authority = rest.substr(0, path_start);
  url.path = path_start == std::string_view::npos ? "/" : std::string(rest.substr(path_start));
  // User information ends at the last "@", so "a@b@host" leaves "host".
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {  // IPv6 literal
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return Invalid(text, "unclosed IPv6 address");
    // The host keeps its brackets, e.g. "[::1]", and a port is read only after the "]".
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return Invalid(text, "bad port");
    if (!after.empty()) port = after.substr(1);
  } else if (const size_t port_colon = authority.rfind(':'); port_colon != std::string_view::npos) {
    host = authority.substr(0, port_colon);
    port = authority.substr(port_colon + 1);
  }
  if (host.empty()) return Invalid(text, "empty host");
  url.host = Lower(host);
  if (!port.empty() || authority.ends_with(':')) {
    if (port.empty()) return url;  // "host:" means the default port
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    // from_chars on an unsigned value rejects a sign and any trailing characters, and a value
    // above 65535 does not fit a port.
    if (error != std::errc() || end != port.data() + port.size() || value > 65535) {
      return Invalid(text, "bad port");
    }
    url.port = static_cast<std::uint16_t>(value);
  }
  return url;
}

}  // namespace quillmere
