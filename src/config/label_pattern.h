// Glob patterns on window and web-view labels and on addresses: "*" any run of
// characters, "?" one character, "[abc]" / "[!abc]" / "[a-z]" a class, "\"
// escapes the next character.
#ifndef QUILLMERE_CONFIG_LABEL_PATTERN_H_
#define QUILLMERE_CONFIG_LABEL_PATTERN_H_

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace quillmere {

class LabelPattern {
 public:
  /// Fails with "invalid pattern `<text>`: <reason>" for an empty pattern, an
  /// unclosed "[" or a trailing "\".
  static std::expected<LabelPattern, std::string> Parse(std::string_view text);

  /// True when the whole of `label` matches. With `separator` set, no wildcard
  /// or class matches that character (path patterns pass '/').
  bool Matches(std::string_view label, char separator = '\0') const;

  const std::string& text() const { return text_; }
  bool operator==(const LabelPattern& other) const { return text_ == other.text_; }

 private:
  explicit LabelPattern(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace quillmere

#endif  // QUILLMERE_CONFIG_LABEL_PATTERN_H_
