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
/// {"ok":true,"value":<CompactJson(value)>}. The value may be a whole file:
/// it is let go as soon as its text is made, and a byte array's text is
/// written straight into the reply.
std::string SuccessReplyFor(nlohmann::json value);
/// {"ok":false,"error":<error>}.
std::string ErrorReply(const nlohmann::json& error);
/// Compact JSON with UTF-8 written as it is; ill-formed UTF-8 becomes U+FFFD
/// rather than failing the answer. A byte array (a binary value) as the whole
/// value is written as the array of its numbers, as [0,255,65].
std::string CompactJson(const nlohmann::json& value);

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_BRIDGE_CALL_H_
