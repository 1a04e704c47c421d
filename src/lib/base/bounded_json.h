// Reading JSON that comes from outside the program (the page's payloads, the
// settings files, the probe's argument) with a bound on its nesting, so that
// no later recursive step (copying, writing, comparing) can run out of stack.
#ifndef QUILLMERE_LIB_BASE_BOUNDED_JSON_H_
#define QUILLMERE_LIB_BASE_BOUNDED_JSON_H_

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillmere {

/// The deepest nesting of arrays and objects accepted from outside; the
/// top-level value is level 1.
inline constexpr std::size_t kMaxJsonDepth = 512;

/// The reason `ParseBoundedJson` gives for a value nested past the bound;
/// every other reason is the parser's own, for malformed text.
inline constexpr std::string_view kTooDeepReason = "nested deeper than 512 levels";

/// How a number written as an integer (no fraction, no exponent) that lies
/// beyond the 64-bit range is held.
enum class WideIntegers {
  /// As the nearest double, as every other number with a fraction would be.
  kAsFloat,
  /// As its own text, which `WideIntegerText` gives back; for a reader that
  /// must name the number as it was written. Such a value is a byte array
  /// with a subtype of its own, so only code that asks for it may see one.
  kAsText,
};

/// Parses `text` as one JSON value (RFC 8259, no comments). Fails with the
/// parser's reason when it is malformed, or with `kTooDeepReason` as soon as
/// it opens more levels than `kMaxJsonDepth` (even if the text is malformed
/// further on); nothing deeper is ever built. Integers within 64 bits are integers in either mode.
std::expected<nlohmann::json, std::string> ParseBoundedJson(
    std::string_view text, WideIntegers wide_integers = WideIntegers::kAsFloat);

/// The text of an integer that `WideIntegers::kAsText` kept ("-18446744073709551617"),
/// or none for any other value.
std::optional<std::string_view> WideIntegerText(const nlohmann::json& value);

/// Replaces every integer text kept by `WideIntegers::kAsText` inside `value`
/// with the nearest double, the value `WideIntegers::kAsFloat` gives.
void WideIntegersToFloats(nlohmann::json& value);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_BASE_BOUNDED_JSON_H_
