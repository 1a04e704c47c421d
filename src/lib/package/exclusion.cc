/*
 * Lower-cases exclusion patterns once, tests lower-cased changed paths against them as plain
 * substrings, and turns a printed path into an entry name by swapping backslashes for slashes.
 */
#include "lib/package/exclusion.h"

#include <algorithm>

#include "lib/base/unicode_text.h"
#include "lib/package/lower_case.h"

namespace quillmere {

std::vector<std::string> LowerCasePatterns(const std::vector<std::string>& patterns) {
  std::vector<std::string> lower;
  lower.reserve(patterns.size());
  for (const std::string& pattern : patterns) lower.push_back(ToLowerCase(pattern));
  return lower;
}

bool is_excluded(std::string_view lower_path, const std::vector<std::string>& lower_patterns) {
  return std::any_of(lower_patterns.begin(), lower_patterns.end(), [&](const std::string& pattern) {
    // Trimmed here on each check, since LowerCasePatterns keeps blank patterns; an all-space one
    // trims to empty and is skipped.
    const std::string_view trimmed = TrimWhiteSpace(pattern);
    return !trimmed.empty() && lower_path.find(trimmed) != std::string_view::npos;
  });
}

std::string to_entry_name(std::string_view changed_path) {
  std::string name(changed_path);
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

}  // namespace quillmere
