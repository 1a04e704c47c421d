// How Git's decoded output is cut into lines, how its quoted paths are read,
// and how a commit is named to Git.
#ifndef QUILLMERE_LIB_GIT_GIT_TEXT_H_
#define QUILLMERE_LIB_GIT_GIT_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

/// Splits `text` after each LF. A line loses its LF and one CR just before it;
/// a last piece without LF is kept as it is (a CR at its end stays). A final LF
/// starts no empty line: "" gives no lines, "\n" gives one empty line.
/// Nothing is trimmed. Never fails.
std::vector<std::string> output_lines(std::string_view text);

/// The file name that a path line of Git stands for. Git prints a name that
/// holds a double quote, a backslash or a control character (DEL included) in
/// C style: enclosed in double quotes, with the escapes \" \\ \a \b \t \n \v
/// \f \r and three octal digits for any byte. Such a line gives the name's
/// bytes; any other line, a malformed quoted one included, is the name as it
/// stands. Never fails.
std::string UnquoteGitPath(std::string_view line);

/// "HEAD~" followed by `offset` in decimal; 0 gives "HEAD~0", never "HEAD".
std::string commit_designation(std::uint32_t offset);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_GIT_GIT_TEXT_H_
