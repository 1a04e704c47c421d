#include "lib/package/lower_case.h"

#include <unicode/ucasemap.h>

#include <cstdint>
#include <memory>

namespace quillmere {

namespace {

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

}  // namespace

std::string ToLowerCase(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  // "" is the root locale: no Turkish, Lithuanian or other language rules.
  std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
  if (U_FAILURE(status)) return std::string(text);
  const auto length = static_cast<int32_t>(text.size());
  // Lower-casing grows UTF-8 text by at most three times (U+0130 is 2 bytes, its mapping 3).
  std::string lower(text.size() * 3 + 1, '\0');
  const int32_t written = ucasemap_utf8ToLower(map.get(), lower.data(),
                                               static_cast<int32_t>(lower.size()), text.data(),
                                               length, &status);
  if (U_FAILURE(status)) return std::string(text);
  lower.resize(static_cast<size_t>(written));
  return lower;
}

}  // namespace quillmere
