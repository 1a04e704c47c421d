// Reading JSON that comes from outside the program (the page's payloads, the
// settings files, the probe's argument) with a bound on its nesting, so that
// no later recursive step (copying, writing, comparing) can run out of stack.
#ifndef QUILLMERE_LIB_GIT_BOUNDED_JSON_H_
#define QUILLMERE_LIB_GIT_BOUNDED_JSON_H_

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillmere {

/// The deepest nesting of arrays and objects accepted from outside; the
/// top-level value is level 1.
inline constexpr std::size_t kMaxJsonDepth = 512;

/// Parses `text` as one JSON value (RFC 8259, no comments). Fails with the
/// parser's reason when it is malformed, or with "nested deeper than 512
/// levels" when it holds more levels than `kMaxJsonDepth`; nothing deeper is
/// ever built.
std::expected<nlohmann::json, std::string> ParseBoundedJson(std::string_view text);

/// Whether `value` holds at most `kMaxJsonDepth` levels of arrays and objects.
/// Walks without recursion, so any depth is safe to ask about.
bool WithinJsonDepth(const nlohmann::json& value);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_GIT_BOUNDED_JSON_H_
