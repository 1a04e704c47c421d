// Reading a command's named arguments out of the payload that the bridge hands
// over, with the user-facing texts for a missing or ill-typed one.
#ifndef QUILLMERE_LIB_COMMANDS_ARGUMENT_READER_H_
#define QUILLMERE_LIB_COMMANDS_ARGUMENT_READER_H_

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "lib/commands/command_surface.h"

namespace quillmere {

/// Reads arguments by key, exactly and case-sensitively, from the top-level
/// members of a JSON object payload; other members are ignored. A failure is
/// the whole text "invalid args `<key>` for command `<command>`: <detail>".
/// Holds references: `command` and `payload` must outlive the reader.
class ArgumentReader {
 public:
  ArgumentReader(std::string_view command, const CommandPayload& payload)
      : command_(command), payload_(payload) {}

  /// A JSON string, any content, handed on exactly as received.
  std::expected<std::string, std::string> Text(std::string_view key) const;
  /// A JSON integer from 0 to 4294967295; no fraction, no exponent. A wider
  /// integer kept as text (`WideIntegers::kAsText`) is out of range.
  std::expected<std::uint32_t, std::string> U32(std::string_view key) const;
  /// A JSON array whose every element is a string, in array order.
  std::expected<std::vector<std::string>, std::string> TextList(std::string_view key) const;

 private:
  /// The member named `key`, or the missing-key / bytes-payload failure.
  std::expected<const nlohmann::json*, std::string> Find(std::string_view key) const;
  std::string Failure(std::string_view key, std::string_view detail) const;

  std::string_view command_;
  const CommandPayload& payload_;
};

/// How a JSON value is named in a type or range failure: null, boolean `true`,
/// integer `-1`, floating point `2.5`, string "3", sequence, map. An integer
/// beyond 64 bits read with `WideIntegers::kAsText` is named by its own text;
/// a floating-point number by the shortest decimal that reads back as the same
/// double, without exponent and with a point (1e23: `100000000000000000000000.0`).
std::string DescribeJsonValue(const nlohmann::json& value);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_COMMANDS_ARGUMENT_READER_H_
