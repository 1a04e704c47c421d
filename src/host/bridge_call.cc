#include "host/bridge_call.h"

namespace quillmere::host {

std::string CompactJson(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string SuccessReply(std::string_view value_json) {
  std::string text = R"({"ok":true,"value":)";
  text.append(value_json);
  text.push_back('}');
  return text;
}

std::string ErrorReply(const nlohmann::json& error) {
  return R"({"ok":false,"error":)" + CompactJson(error) + "}";
}

}  // namespace quillmere::host
