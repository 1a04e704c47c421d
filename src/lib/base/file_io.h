// Opening, reading and asking after files as every module of the program does
// it: close-on-exec always, and a call that a signal interrupted is made again.
#ifndef QUILLMERE_LIB_BASE_FILE_IO_H_
#define QUILLMERE_LIB_BASE_FILE_IO_H_

#include <sys/types.h>

#include <atomic>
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

/// Reads `fd` from where it stands to the end of the file, at most 64 KiB a
/// read, straight into the result. `expected_size` (the file's size, when
/// known) sizes the result at once, so that a file of that size is read
/// without ever moving its bytes; a longer one is still read to its end, the
/// string growing as it fills. When `stop` is given and turns true, the read
/// ends before its next chunk with ECANCELED. Error: the errno of read.
std::expected<std::string, int> ReadToEndInChunks(int fd, std::size_t expected_size = 0,
                                                  const std::atomic<bool>* stop = nullptr);

/// Whether the metadata of what `path` names, links followed, can be read. A
/// path holding a NUL character names nothing. (path_walk.h and the fs
/// facility have the forms that follow no link.)
bool PathExists(std::string_view path);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_BASE_FILE_IO_H_
