#include "lib/commands/result_json.h"

#include "lib/commands/compact_json.h"

namespace quillmere {

// ordered_json keeps the members in the order written here, which is the
// order the page relies on.

std::string ToJsonText(const CommitInfo& info) {
  nlohmann::ordered_json json;
  json["hash"] = info.hash;
  json["message"] = info.message;
  return CompactJson(json);
}

std::string ToJsonText(const ChangedFiles& changed) {
  nlohmann::ordered_json json;
  json["files"] = nlohmann::ordered_json::array();
  for (const std::string& file : changed.files) json["files"].push_back(file);
  return CompactJson(json);
}

std::string ToJsonText(const GitValidation& validation) {
  nlohmann::ordered_json json;
  json["valid"] = validation.valid;
  json["version"] = validation.version;
  return CompactJson(json);
}

}  // namespace quillmere
