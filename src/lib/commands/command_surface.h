// The command surface: the one handler behind the six commands that the page
// calls (validate_git, validate_repo, get_commit_info, get_changed_files,
// fetch_remote, create_zip).
#ifndef QUILLMERE_LIB_COMMANDS_COMMAND_SURFACE_H_
#define QUILLMERE_LIB_COMMANDS_COMMAND_SURFACE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillmere {

/// A call's argument payload as the bridge hands it over: a JSON value
/// (normally an object of named arguments) or raw bytes.
using RawBytes = std::vector<std::uint8_t>;
using CommandPayload = std::variant<nlohmann::json, RawBytes>;

/// Answers one call exactly once.
class Responder {
 public:
  virtual ~Responder() = default;
  /// Resolves the call with a JSON text (compact, as the page receives it).
  virtual void Resolve(std::string json_text) = 0;
  /// Rejects the call with a JSON value (for the commands: the error text as a string).
  virtual void Reject(nlohmann::json value) = 0;
};

/// Stateless; one instance serves the whole process.
class CommandSurface {
 public:
  /// Handles `name` when it is one of the six commands, matched whole and
  /// case-sensitively: reads the arguments, runs the operation synchronously and
  /// answers through `responder` before returning true. Returns false, leaving
  /// `responder` untouched, for any other name; the host then answers
  /// "Command <name> not found".
  bool Handle(std::string_view name, const CommandPayload& payload, Responder& responder) const;
};

}  // namespace quillmere

#endif  // QUILLMERE_LIB_COMMANDS_COMMAND_SURFACE_H_
