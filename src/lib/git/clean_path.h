// Cleaning of the paths that the user types or pastes.
#ifndef QUILLMERE_LIB_GIT_CLEAN_PATH_H_
#define QUILLMERE_LIB_GIT_CLEAN_PATH_H_

#include <string>
#include <string_view>

namespace quillmere {

/// Removes, from both ends and one pass each in this order: Unicode White_Space,
/// then every double quote, then every apostrophe. No pass runs twice, so
/// white space inside the quotes stays. Pure; never fails.
std::string clean_path(std::string_view path);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_GIT_CLEAN_PATH_H_
