// Running the Git program once: one child process, its two output streams
// collected whole, its exit code.
#ifndef QUILLMERE_LIB_GIT_RUN_GIT_H_
#define QUILLMERE_LIB_GIT_RUN_GIT_H_

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

/// What a finished run gave. A run succeeded exactly when `exit_code` is 0.
struct GitOutput {
  /// The exit status; a child ended by a signal reads as 128 + the signal number.
  std::uint32_t exit_code = 0;
  /// Every byte of standard output and of standard error, undecoded.
  std::string standard_output;
  std::string standard_error;
};

/// Starts `git_path` (found by FindProgram) with `arguments` as separate
/// arguments, no shell. The child gets /dev/null as standard input, one pipe
/// each for standard output and standard error (drained together, so neither
/// can fill and stall it), `working_folder` as its current folder when given
/// (a relative program path still means the caller's current folder), the
/// inherited environment, and default signal handling. Waits without a time
/// limit; blocks the calling thread until the child exits. The run ends then,
/// with every byte the child wrote: a process it left running that still holds
/// the pipes is not waited for, and what it writes later is not read.
///
/// Any exit code is a GitOutput. The error is the detail of a failed start or
/// wait: "program not found", "program path has no file name", or the system's
/// text as SystemErrorDetail words it (a missing working folder, a file that is
/// not a folder, a text holding a NUL byte: EINVAL).
std::expected<GitOutput, std::string> run_git(std::string_view git_path,
                                              std::optional<std::string_view> working_folder,
                                              const std::vector<std::string>& arguments);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_GIT_RUN_GIT_H_
