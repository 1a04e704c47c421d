// Which changed paths the package leaves out, and the names its entries get.
#ifndef QUILLMERE_LIB_PACKAGE_EXCLUSION_H_
#define QUILLMERE_LIB_PACKAGE_EXCLUSION_H_

#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

/// One lower-case form (ToLowerCase) per pattern, in order, blank ones kept.
std::vector<std::string> LowerCasePatterns(const std::vector<std::string>& patterns);

/// True when `lower_path` (a lower-cased changed path) contains one of
/// `lower_patterns`, each trimmed of Unicode White_Space first, as plain text
/// anywhere: no wildcards, no anchoring. A blank pattern never matches. Pure.
bool is_excluded(std::string_view lower_path, const std::vector<std::string>& lower_patterns);

/// The archive entry name of a changed path as Git printed it: every backslash
/// becomes a slash, nothing else changes. Pure.
std::string to_entry_name(std::string_view changed_path);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_PACKAGE_EXCLUSION_H_
