/*
 * Turns a command's JSON payload into typed arguments, or into a single user-facing failure text.
 * Find resolves a key against the payload variant. Text, U32 and TextList each call Find first and
 * then check the value's kind and range. Every failure passes through Failure, so the key and the
 * command always lead the text. DescribeJsonValue names the offending value inside the InvalidType
 * and InvalidValue details, and uses FloatText so that a double never shows an exponent.
 */
#include "lib/commands/argument_reader.h"

#include <charconv>
#include <limits>
#include <string>
#include <system_error>

#include "lib/base/bounded_json.h"

namespace quillmere {
namespace {

// What comes after ", expected " in a detail. The same wording names a whole list (a sequence) and
// each of its elements (a string).
constexpr std::string_view kExpectString = "a string";
constexpr std::string_view kExpectU32 = "u32";
constexpr std::string_view kExpectSequence = "a sequence";

// Used when the JSON kind is wrong, for example a string where a number was wanted.
std::string InvalidType(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + DescribeJsonValue(value) + ", expected " + std::string(expected);
}

// Used when the kind is right but the number lies outside the allowed range. So far only U32
// produces this.
std::string InvalidValue(const nlohmann::json& value, std::string_view expected) {
  return "invalid value: " + DescribeJsonValue(value) + ", expected " + std::string(expected);
}

// The shortest digits that read back as the same double, written out in full
// (1e23 as 100000000000000000000000.0, never in exponent form), and always
// with a decimal point so that 3.0 does not read as an integer.
std::string FloatText(double value) {
  // A shortest-form double in scientific notation (sign, up to 17 digits, point, exponent) fits
  // well within 32 characters. The to_string fallback below only runs if to_chars reports an
  // error.
  char buffer[32];
  // With no precision argument, to_chars writes the shortest digits that read back as the same
  // double. Scientific form makes those digits and the exponent easy to separate: 1234.56 is
  // written as 1.23456e+03.
  const auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (error != std::errc()) return std::to_string(value);
  // buffer holds [-]d[.ddd]e(+|-)xx
  const std::string_view scientific(buffer, static_cast<size_t>(end - buffer));
  const size_t e = scientific.find('e');
  const bool negative = scientific.starts_with('-');
  std::string digits;
  // Collects the mantissa digits without the sign or the point. For example, -1.23456e+03 gives
  // "123456".
  for (char c : scientific.substr(negative ? 1 : 0, e - (negative ? 1 : 0))) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  const std::string_view exponent_text = scientific.substr(e + 1);
  // from_chars does not accept a leading '+', so it is skipped here. A '-' is parsed as usual, so
  // "+03" gives 3 and "-07" gives -7.
  std::from_chars(exponent_text.data() + (exponent_text.starts_with('+') ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);
  // The point stands after `point` digits; pad with zeros on either side.
  const long point = 1L + exponent;
  std::string text = negative ? "-" : "";
  // The point falls before the first digit. For 1e-7 the digits are "1" and point is -6, which
  // gives "0." plus six zeros plus "1", or 0.0000001.
  if (point <= 0) {
    text += "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    text += digits + std::string(static_cast<size_t>(point) - digits.size(), '0') + ".0";
  } else {
    text += digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
  }
  return text;
}

}  // namespace

std::string DescribeJsonValue(const nlohmann::json& value) {
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
      return "null";
    case Type::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Type::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Type::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Type::number_float:
      return "floating point `" + FloatText(value.get<double>()) + "`";
    case Type::string:
      return "string \"" + value.get_ref<const std::string&>() + "\"";
    case Type::array:
      return "sequence";
    case Type::object:
      return "map";
    // A binary value may carry an integer wider than 64 bits that was kept as text;
    // WideIntegerText returns that text. Any other binary value is reported as a byte array.
    case Type::binary:
      if (const auto text = WideIntegerText(value)) return "integer `" + std::string(*text) + "`";
      return "byte array";
    // Falls through to "unknown value", as does any type value the switch does not list.
    case Type::discarded:
      break;
  }
  return "unknown value";
}

// Find's own details repeat the command and key without backticks. A missing key therefore reads:
// invalid args `offset` for command `get_commit_info`: command get_commit_info missing required
// key offset.
std::string ArgumentReader::Failure(std::string_view key, std::string_view detail) const {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command_).append("`: ").append(detail);
  return text;
}

std::expected<const nlohmann::json*, std::string> ArgumentReader::Find(std::string_view key) const {
  // A RawBytes payload fails here, before any key is looked at. This is why every accessor reports
  // a bytes payload with the same text.
  const auto* json = std::get_if<nlohmann::json>(&payload_);
  if (json == nullptr) {
    return std::unexpected(Failure(key, "command " + std::string(command_) + " expected a value for key " +
                                            std::string(key) + " but the IPC call used a bytes payload"));
  }
  // A JSON payload that is not an object (an array, a string or null) has no members, so it is
  // reported as a missing key rather than as a type failure. The lookup matches the key exactly.
  if (json->is_object()) {
    const auto member = json->find(key);
    // The pointer refers into payload_ and stays valid only while the payload does.
    if (member != json->end()) return &*member;
  }
  return std::unexpected(
      Failure(key, "command " + std::string(command_) + " missing required key " + std::string(key)));
}

std::expected<std::string, std::string> ArgumentReader::Text(std::string_view key) const {
  const auto value = Find(key);
  if (!value) return std::unexpected(value.error());
  if (!(*value)->is_string()) return std::unexpected(Failure(key, InvalidType(**value, kExpectString)));
  // Returns a copy of the content as received: no trimming, and empty strings are allowed.
  return (*value)->get<std::string>();
}

std::expected<std::uint32_t, std::string> ArgumentReader::U32(std::string_view key) const {
  const auto value = Find(key);
  if (!value) return std::unexpected(value.error());
  const nlohmann::json& number = **value;
  // The parser keeps integers apart from numbers written with a fraction or an
  // exponent, so 3.0 and 1e3 arrive as floating point and are refused by type.
  if (number.is_number_unsigned()) {
    // Parsed non-negative integers up to the 64-bit maximum arrive here. Anything above 4294967295
    // is a range failure, for example 4294967296.
    const auto n = number.get<std::uint64_t>();
    if (n > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(Failure(key, InvalidValue(number, kExpectU32)));
    }
    return static_cast<std::uint32_t>(n);
  }
  // Holds negative parsed integers and also non-negative ints built in code. Both ends of the
  // range are checked, so -1 and int64 4294967296 both fail as values.
  if (number.is_number_integer()) {
    const auto n = number.get<std::int64_t>();
    if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(Failure(key, InvalidValue(number, kExpectU32)));
    }
    return static_cast<std::uint32_t>(n);
  }
  // Beyond 64 bits, so beyond u32 as well.
  if (WideIntegerText(number)) return std::unexpected(Failure(key, InvalidValue(number, kExpectU32)));
  // Floats, strings, booleans, null, arrays, maps and plain byte arrays all end here as type
  // failures.
  return std::unexpected(Failure(key, InvalidType(number, kExpectU32)));
}

std::expected<std::vector<std::string>, std::string> ArgumentReader::TextList(std::string_view key) const {
  const auto value = Find(key);
  if (!value) return std::unexpected(value.error());
  const nlohmann::json& list = **value;
  // A single string is not wrapped into a list; it is refused with "expected a sequence".
  if (!list.is_array()) return std::unexpected(Failure(key, InvalidType(list, kExpectSequence)));
  std::vector<std::string> texts;
  texts.reserve(list.size());
  // The first element that is not a string fails the whole call, so no partial list is returned.
  // Empty and padded strings are kept exactly as received.
  for (const nlohmann::json& element : list) {
    if (!element.is_string()) return std::unexpected(Failure(key, InvalidType(element, kExpectString)));
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

}  // namespace quillmere
