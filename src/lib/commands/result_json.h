// The JSON texts in which the records of the Git queries reach the page.
#ifndef QUILLMERE_LIB_COMMANDS_RESULT_JSON_H_
#define QUILLMERE_LIB_COMMANDS_RESULT_JSON_H_

#include <string>

#include "lib/git/records.h"

namespace quillmere {

/// {"hash":<text>,"message":<text>}, compact, members in this order.
std::string ToJsonText(const CommitInfo& info);
/// {"files":[<text>,...]} in the record's order; {"files":[]} when empty.
std::string ToJsonText(const ChangedFiles& changed);
/// {"valid":<true|false>,"version":<text>}, compact, members in this order.
std::string ToJsonText(const GitValidation& validation);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_COMMANDS_RESULT_JSON_H_
