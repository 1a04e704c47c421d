// Opening, reading and asking after files as every module of the program does
// it: close-on-exec always, and a call that a signal interrupted is made again.
#ifndef QUILLMERE_LIB_BASE_FILE_IO_H_
#define QUILLMERE_LIB_BASE_FILE_IO_H_

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "lib/base/unique_fd.h"

namespace quillmere {

/// Opens `path` with `flags` (O_CLOEXEC added) and `mode`, relative to the
/// open folder `folder`, or to the working folder with AT_FDCWD, as openat
/// does. Error: the errno of openat.
std::expected<UniqueFd, int> OpenAt(int folder, const char* path, int flags, mode_t mode = 0);

/// Reads at most `size` bytes into `data`; 0 at the end of the file. Error:
/// the errno of read.
std::expected<std::size_t, int> ReadSome(int fd, char* data, std::size_t size);

/// Reads `fd` from where it stands to the end of the file, 64 KiB at a time
/// into a string that grows as it fills, without asking for the size (for
/// small files, and for those whose size tells nothing). Error: the errno of
/// read.
std::expected<std::string, int> ReadToEndInChunks(int fd);

/// Whether the metadata of what `path` names, links followed, can be read. A
/// path holding a NUL character names nothing. (path_walk.h and the fs
/// facility have the forms that follow no link.)
bool PathExists(std::string_view path);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_BASE_FILE_IO_H_
