// Semantic versions (major.minor.patch[-pre-release][+build]).
#ifndef QUILLMERE_CONFIG_SEMANTIC_VERSION_H_
#define QUILLMERE_CONFIG_SEMANTIC_VERSION_H_

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quillmere {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  ///< empty when none
  std::string build;        ///< empty when none

  bool operator==(const SemanticVersion&) const = default;
};

/// Fails with "invalid version `<text>`: <reason>": numbers without leading
/// zeros, identifiers of [0-9A-Za-z-] that are not empty.
std::expected<SemanticVersion, std::string> ParseSemanticVersion(std::string_view text);

}  // namespace quillmere

#endif  // QUILLMERE_CONFIG_SEMANTIC_VERSION_H_
