// The compact JSON text in which command results travel to the page.
#ifndef QUILLMERE_LIB_COMMANDS_COMPACT_JSON_H_
#define QUILLMERE_LIB_COMMANDS_COMPACT_JSON_H_

#include <string>

#include <nlohmann/json.hpp>

namespace quillmere {

/// Writes `value` with no white space, object members in their stored order
/// (insertion order for ordered_json). Strings escape only the double quote,
/// the backslash and U+0000 to U+001F (\b \t \n \f \r, others \u00xx in
/// lower case); everything else is written as UTF-8. Invalid UTF-8 in a string
/// is written as U+FFFD rather than failing. Never throws but for memory.
std::string CompactJson(const nlohmann::json& value);
std::string CompactJson(const nlohmann::ordered_json& value);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_COMMANDS_COMPACT_JSON_H_
