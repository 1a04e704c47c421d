// Lower-casing for exclusion matching.
#ifndef QUILLMERE_LIB_PACKAGE_LOWER_CASE_H_
#define QUILLMERE_LIB_PACKAGE_LOWER_CASE_H_

#include <string>
#include <string_view>

namespace quillmere {

/// The Unicode default full lower-case mapping of UTF-8 `text`: multi-character
/// mappings (U+0130 gives "i" and U+0307) and the Final_Sigma condition, with no
/// language-specific rules and no normalisation. Ill-formed bytes pass through
/// unchanged. Pure; never fails.
std::string ToLowerCase(std::string_view text);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_PACKAGE_LOWER_CASE_H_
