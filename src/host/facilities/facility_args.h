// Reading the argument object of a facility operation. Every failure is the
// host's argument error: "invalid args `key` for command `operation`: detail".
#ifndef QUILLMERE_HOST_FACILITIES_FACILITY_ARGS_H_
#define QUILLMERE_HOST_FACILITIES_FACILITY_ARGS_H_

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quillmere::host {

/// The argument error text for `key` of `operation`.
std::string InvalidArgs(std::string_view key, std::string_view operation, std::string_view detail);

/// The text under `key`; missing, null or another type is an error.
std::expected<std::string, std::string> RequireString(const nlohmann::json& args, std::string_view key,
                                                      std::string_view operation);

/// A resource id under `key`: an unsigned integer that fits 32 bits.
std::expected<std::uint32_t, std::string> RequireRid(const nlohmann::json& args, std::string_view key,
                                                     std::string_view operation);

/// The value under `key` (any JSON value, null included); only a missing key is an error.
std::expected<nlohmann::json, std::string> RequireValue(const nlohmann::json& args, std::string_view key,
                                                        std::string_view operation);

/// The object under `key`; missing or null gives an empty object, another type is an error.
std::expected<nlohmann::json, std::string> OptionalObject(const nlohmann::json& args, std::string_view key,
                                                          std::string_view operation);

/// The boolean under `key`; missing or null gives `fallback`, another type is an error.
std::expected<bool, std::string> OptionalBool(const nlohmann::json& args, std::string_view key,
                                              std::string_view operation, bool fallback);

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_FACILITIES_FACILITY_ARGS_H_
