#include "lib/commands/compact_json.h"

namespace quillmere {
namespace {

// Indent -1 is the compact form; ensure_ascii false keeps non-ASCII as UTF-8.
// The replace handler keeps a stray invalid byte from throwing inside a call.
template <typename Json>
std::string Dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string CompactJson(const nlohmann::json& value) { return Dump(value); }
std::string CompactJson(const nlohmann::ordered_json& value) { return Dump(value); }

}  // namespace quillmere
