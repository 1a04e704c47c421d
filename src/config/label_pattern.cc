/*
 * Matches glob patterns by walking the pattern and the text together. Parse checks the pattern's
 * shape once, so matching can assume every "[" is closed and no "\" ends the pattern. MatchFrom
 * consumes one pattern element per step: ClassLength finds where a class ends, and ClassMatches
 * tests one character against the class body. A "*" backtracks by recursing over each possible
 * length of the run it takes.
 */
#include "config/label_pattern.h"

namespace quillmere {

namespace {

// Length of the class starting at pattern[i] == '[' up to and including its
// "]", or 0 when it is not closed. A "]" right after "[" or "[!" is a member.
size_t ClassLength(std::string_view pattern, size_t i) {
  // The scan starts past "[", then past an optional "!" and a leading "]". For "[]a]" it ends at
  // index 3, giving a length of 4.
  size_t j = i + 1;
  if (j < pattern.size() && pattern[j] == '!') ++j;
  if (j < pattern.size() && pattern[j] == ']') ++j;
  while (j < pattern.size() && pattern[j] != ']') ++j;
  return j < pattern.size() ? j - i + 1 : 0;
}

bool ClassMatches(std::string_view body, char c) {
  bool negated = false;
  if (!body.empty() && body.front() == '!') {
    negated = true;
    body.remove_prefix(1);
  }
  bool found = false;
  for (size_t k = 0; k < body.size(); ++k) {
    // A "-" between two members makes a range, so for "a-c" a 'b' falls in 'a'..'c'. A "-" at
    // either end of the body, as in "a-" or "-a", counts as a literal member.
    if (k + 2 < body.size() && body[k + 1] == '-') {
      found = found || (body[k] <= c && c <= body[k + 2]);
      k += 2;
    } else {
      found = found || body[k] == c;
    }
  }
  // Negation flips the result, so "[!ab]" matches 'x' but not 'b'.
  return found != negated;
}

bool MatchFrom(std::string_view pattern, std::string_view text, char separator) {
  while (!pattern.empty()) {
    const char p = pattern.front();
    if (p == '*') {
      pattern.remove_prefix(1);
      // The shortest run is tried first and widened one character at a time. With a separator set,
      // the run stops before the first separator, so "*" never crosses it.
      for (size_t taken = 0;; ++taken) {
        if (MatchFrom(pattern, text.substr(taken), separator)) return true;
        if (taken == text.size() || (separator != '\0' && text[taken] == separator)) return false;
      }
    }
    // Every element other than "*" needs one character of text.
    if (text.empty()) return false;
    const char c = text.front();
    if (p == '?') {
      if (separator != '\0' && c == separator) return false;
      pattern.remove_prefix(1);
    } else if (p == '[') {
      // Parse has checked that this class is closed, so the length is at least 3 (as in "[a]") and
      // the body is the text between the brackets.
      const size_t length = ClassLength(pattern, 0);
      if ((separator != '\0' && c == separator) || !ClassMatches(pattern.substr(1, length - 2), c)) {
        return false;
      }
      pattern.remove_prefix(length);
    } else {
      // An escaped character is compared literally; Parse guarantees that a character follows
      // every "\".
      const char literal = p == '\\' ? pattern[1] : p;
      if (c != literal) return false;
      pattern.remove_prefix(p == '\\' ? 2 : 1);
    }
    text.remove_prefix(1);
  }
  // The pattern is used up here, so the match holds only if the text is too.
  return text.empty();
}

}  // namespace

std::expected<LabelPattern, std::string> LabelPattern::Parse(std::string_view text) {
  const auto invalid = [text](std::string_view reason) {
    return std::unexpected("invalid pattern `" + std::string(text) + "`: " + std::string(reason));
  };
  if (text.empty()) return invalid("empty");
  // Escapes and whole classes are skipped, so a "[" after "\" or inside a class is not taken as
  // the start of a new class; "a\[" is valid.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      if (i + 1 == text.size()) return invalid("trailing escape");
      ++i;
    } else if (text[i] == '[') {
      const size_t length = ClassLength(text, i);
      if (length == 0) return invalid("unclosed [");
      i += length - 1;
    }
  }
  return LabelPattern(std::string(text));
}

// The stored text still holds its escapes, and MatchFrom reads them at match time.
bool LabelPattern::Matches(std::string_view label, char separator) const {
  return MatchFrom(text_, label, separator);
}

}  // namespace quillmere
