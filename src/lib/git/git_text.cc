/*
 * Text helpers for Git's output. output_lines splits text at each LF and drops one CR before it.
 * UnquoteGitPath undoes Git's C-style quoting of a path line, or returns the line unchanged when
 * the quoting is not well formed. commit_designation spells an offset as HEAD~n.
 */
#include "lib/git/git_text.h"

namespace quillmere {

std::vector<std::string> output_lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t feed = text.find('\n', begin);
    if (feed == std::string_view::npos) {
      lines.emplace_back(text.substr(begin));
      break;
    }
    size_t end = feed;
    // Only one CR is dropped: "a\r\r\n" gives "a\r".
    if (end > begin && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(begin, end - begin));
    begin = feed + 1;
  }
  return lines;
}

std::string UnquoteGitPath(std::string_view line) {
  // Quotes are needed at both ends with at least two characters, so a lone quote is kept as the
  // name.
  if (line.size() < 2 || line.front() != '"' || line.back() != '"') return std::string(line);
  const std::string_view inner = line.substr(1, line.size() - 2);
  std::string name;
  name.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    // An unescaped quote would have ended Git's quoted form before the end.
    if (c == '"') return std::string(line);
    if (c != '\\') {
      name += c;
      continue;
    }
    // A backslash just before the closing quote has nothing to escape, so the line stands as it
    // is.
    if (++i == inner.size()) return std::string(line);
    switch (const char escaped = inner[i]) {
      case '"': case '\\': name += escaped; break;
      case 'a': name += '\a'; break;
      case 'b': name += '\b'; break;
      case 't': name += '\t'; break;
      case 'n': name += '\n'; break;
      case 'v': name += '\v'; break;
      case 'f': name += '\f'; break;
      case 'r': name += '\r'; break;
      default: {
        const auto octal = [&](size_t at, char high) {
          return at < inner.size() && inner[at] >= '0' && inner[at] <= high;
        };
        // The first digit may be at most 3, so the value fits in one byte. For example, \351 gives
        // 3*64 + 5*8 + 1 = 233, while \400 fails and keeps the line.
        if (!octal(i, '3') || !octal(i + 1, '7') || !octal(i + 2, '7')) return std::string(line);
        name += static_cast<char>(((inner[i] - '0') << 6) | ((inner[i + 1] - '0') << 3) |
                                  (inner[i + 2] - '0'));
        // The loop's ++i then moves past the third digit.
        i += 2;
      }
    }
  }
  return name;
}

std::string commit_designation(std::uint32_t offset) { return "HEAD~" + std::to_string(offset); }

}  // namespace quillmere
