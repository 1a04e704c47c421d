// The one JSON text that every bridge call's promise resolves with.
// GTK-free so that the wire format can be tested alone.
#ifndef QUILLMERE_HOST_BRIDGE_CALL_H_
#define QUILLMERE_HOST_BRIDGE_CALL_H_

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillmere::host {

/// {"ok":true,"value":<value_json>}; `value_json` is compact JSON text.
std::string SuccessReply(std::string_view value_json);
/// {"ok":false,"error":<error>}.
std::string ErrorReply(const nlohmann::json& error);
/// Compact JSON with UTF-8 written as it is; ill-formed UTF-8 becomes U+FFFD
/// rather than failing the answer.
std::string CompactJson(const nlohmann::json& value);

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_BRIDGE_CALL_H_
