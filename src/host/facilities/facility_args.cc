/*
 * Reads typed values out of a facility call's JSON argument object and formats every failure as
 * the host's argument error. A non-object args is treated as having no keys. Required readers
 * therefore report it as a missing key, and optional readers fall back to their defaults. Null
 * counts as missing everywhere except RequireValue, which returns it as a value.
 */
#include "host/facilities/facility_args.h"

namespace quillmere::host {
namespace {

// Points into args, so the result is valid only while args lives.
const nlohmann::json* Find(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto found = args.find(key);
  return found == args.end() ? nullptr : &*found;
}

// Missing("message", "message") gives "invalid args `message` for command `message`: command
// message missing required key message".
std::string Missing(std::string_view key, std::string_view operation) {
  return InvalidArgs(key, operation,
                     "command " + std::string(operation) + " missing required key " + std::string(key));
}

// type_name is nlohmann's name for the value's kind, such as "string" or "array".
std::string WrongType(std::string_view key, std::string_view operation, const nlohmann::json& value,
                      std::string_view expected) {
  return InvalidArgs(
      key, operation,
      "invalid type: " + std::string(value.type_name()) + ", expected " + std::string(expected));
}

}  // namespace

std::string InvalidArgs(std::string_view key, std::string_view operation, std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(operation) +
         "`: " + std::string(detail);
}

std::expected<std::string, std::string> RequireString(const nlohmann::json& args, std::string_view key,
                                                      std::string_view operation) {
  const nlohmann::json* value = Find(args, key);
  if (value == nullptr || value->is_null()) return std::unexpected(Missing(key, operation));
  if (!value->is_string()) return std::unexpected(WrongType(key, operation, *value, "a string"));
  return value->get<std::string>();
}

// Negative integers, floats with a fraction, values above UINT32_MAX and non-numbers all end in
// the same wrong-type error.
std::expected<std::uint32_t, std::string> RequireRid(const nlohmann::json& args, std::string_view key,
                                                     std::string_view operation) {
  const nlohmann::json* value = Find(args, key);
  if (value == nullptr || value->is_null()) return std::unexpected(Missing(key, operation));
  // A whole number sent by the page may arrive as a float (3.0); accept it only when exact.
  if (value->is_number_unsigned() && value->get<std::uint64_t>() <= UINT32_MAX) {
    return static_cast<std::uint32_t>(value->get<std::uint64_t>());
  }
  if (value->is_number_float()) {
    const double number = value->get<double>();
    // The range test runs before the cast so an out-of-range double is never converted. The round
    // trip refuses fractions: 3.5 casts to 3, 3.0 differs from 3.5, error.
    if (number >= 0 && number <= UINT32_MAX &&
        number == static_cast<double>(static_cast<std::uint32_t>(number))) {
      return static_cast<std::uint32_t>(number);
    }
  }
  return std::unexpected(WrongType(key, operation, *value, "a resource id"));
}

std::expected<nlohmann::json, std::string> RequireValue(const nlohmann::json& args, std::string_view key,
                                                        std::string_view operation) {
  const nlohmann::json* value = Find(args, key);
  // Null passes through; the caller must decide what it means.
  if (value == nullptr) return std::unexpected(Missing(key, operation));
  return *value;
}

std::expected<nlohmann::json, std::string> OptionalObject(const nlohmann::json& args, std::string_view key,
                                                          std::string_view operation) {
  const nlohmann::json* value = Find(args, key);
  // An absent or null key gives an empty object, so callers can look up keys inside it without a
  // null check.
  if (value == nullptr || value->is_null()) return nlohmann::json::object();
  if (!value->is_object()) return std::unexpected(WrongType(key, operation, *value, "an object"));
  return *value;
}

std::expected<bool, std::string> OptionalBool(const nlohmann::json& args, std::string_view key,
                                              std::string_view operation, bool fallback) {
  const nlohmann::json* value = Find(args, key);
  if (value == nullptr || value->is_null()) return fallback;
  if (!value->is_boolean()) return std::unexpected(WrongType(key, operation, *value, "a boolean"));
  return value->get<bool>();
}

}  // namespace quillmere::host
