/*
 * Cleans a typed or pasted path by trimming, from both ends, white space, then double quotes, then
 * apostrophes, with one pass each.
 */
#include "lib/git/clean_path.h"

#include "lib/base/unicode_text.h"

namespace quillmere {
namespace {

std::string_view StripAtBothEnds(std::string_view text, char c) {
  const size_t begin = text.find_first_not_of(c);
  // Text made only of `c`, such as a run of quotes, gives an empty view.
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(c) - begin + 1);
}

}  // namespace

std::string clean_path(std::string_view path) {
  std::string_view text = TrimWhiteSpace(path);
  text = StripAtBothEnds(text, '"');
  text = StripAtBothEnds(text, '\'');
  return std::string(text);
}

}  // namespace quillmere
