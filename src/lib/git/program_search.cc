/*
 * Resolves a program name to a file to start, as execvp would. A name holding a slash is returned
 * as given. A bare name is tried in each PATH entry in turn, and the first regular file that the
 * effective ids may execute wins.
 */
#include "lib/git/program_search.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/base/system_error.h"

namespace quillmere {
namespace {

std::string SearchPath() {
  if (const char* path = getenv("PATH")) return path;
  // Asked with no buffer, confstr returns the length including the final NUL. Zero means no value,
  // so a fixed default is used.
  const size_t size = confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "/bin:/usr/bin";
  std::string path(size, '\0');
  confstr(_CS_PATH, path.data(), size);
  // Drops the NUL that confstr wrote into the last byte.
  path.resize(size - 1);
  return path;
}

}  // namespace

std::expected<std::string, std::string> FindProgram(std::string_view program) {
  if (program.empty() || program.back() == '/') {
    return std::unexpected("program path has no file name");
  }
  if (program.find('/') != std::string_view::npos) return std::string(program);

  const std::string search_path = SearchPath();
  bool some_candidate_exists = false;
  size_t begin = 0;
  while (true) {
    const size_t colon = search_path.find(':', begin);
    const size_t end = colon == std::string::npos ? search_path.size() : colon;
    std::string candidate =
        end == begin ? std::string(".") : search_path.substr(begin, end - begin);
    candidate += '/';
    candidate += program;
    struct stat info;
    if (stat(candidate.c_str(), &info) == 0) {
      // A folder, or a file that may not be executed, only marks that a candidate exists, which
      // turns the final error into EACCES.
      if (S_ISREG(info.st_mode) && faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0) {
        return candidate;
      }
      some_candidate_exists = true;
    }
    if (colon == std::string::npos) break;
    begin = colon + 1;
  }
  if (some_candidate_exists) return std::unexpected(SystemErrorDetail(EACCES));
  return std::unexpected("program not found");
}

}  // namespace quillmere
