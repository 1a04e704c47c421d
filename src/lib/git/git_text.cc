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
    if (end > begin && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(begin, end - begin));
    begin = feed + 1;
  }
  return lines;
}

std::string commit_designation(std::uint32_t offset) { return "HEAD~" + std::to_string(offset); }

}  // namespace quillmere
