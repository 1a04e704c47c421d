// Finding the program that a Git path names, the way execvp finds it.
#ifndef QUILLMERE_LIB_GIT_PROGRAM_SEARCH_H_
#define QUILLMERE_LIB_GIT_PROGRAM_SEARCH_H_

#include <expected>
#include <string>
#include <string_view>

namespace quillmere {

/// Returns the file to start for `program`:
/// - empty, or ending in "/": error "program path has no file name";
/// - holding a "/": `program` itself, unchecked (starting it reports any fault);
/// - a bare name: the first "<folder>/<name>" along PATH (the system's default
///   search path when PATH is unset; an empty entry is the current folder) that
///   is a file this process may execute. When none is but some candidate
///   exists, the error is the system text for EACCES, as execvp reports it;
///   when no candidate exists, "program not found".
/// The result may be relative; it is relative to the current folder.
std::expected<std::string, std::string> FindProgram(std::string_view program);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_GIT_PROGRAM_SEARCH_H_
