// The file-system operations that the change package needs: descriptors with
// close-on-exec, metadata, folder chains, whole-file reads, and positioned
// writes for the archive and the manifest. Errors are errno values so that
// callers can word them (and tell an access refusal apart from other
// failures). A path holding a NUL character names nothing: EINVAL, or false
// for the tests.
#ifndef QUILLMERE_LIB_PACKAGE_FILE_SYSTEM_H_
#define QUILLMERE_LIB_PACKAGE_FILE_SYSTEM_H_

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/unique_fd.h"
#include "lib/package/byte_buffer.h"

namespace quillmere {

/// Which file an object is: its device and inode.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};

/// The identity of what `path` names, links followed; nothing when its
/// metadata cannot be read or it is not a regular file.
std::optional<FileId> RegularFileId(const std::string& path);

/// The identity of the file open on `fd`. Error: the errno of fstat.
std::expected<FileId, int> OpenFileId(int fd);

/// Creates every missing folder of `path` from the top down; an existing
/// folder is no failure. Folders made before a failure stay.
std::expected<void, int> CreateFolderChain(const std::string& path);

/// Creates `path` for writing, or truncates it to length 0 when it exists as
/// a regular file. Anything else there is refused at once, untouched and
/// without waiting for a reader: a folder with EISDIR, a named pipe or a
/// socket with ESPIPE (a file that cannot be repositioned), a device or any
/// other object with ENOTSUP.
std::expected<UniqueFd, int> CreateForWriting(const std::string& path);

/// Opens `name` in the open folder `folder` for writing, creating it when
/// missing, as CreateForWriting does but without following a symbolic link
/// there (ELOOP) and without truncating: the caller judges the open file
/// before its content goes (TruncateFile).
std::expected<UniqueFd, int> OpenForWritingNoFollow(int folder, const std::string& name);

/// Cuts the file open on `fd` to length 0, retrying EINTR.
std::expected<void, int> TruncateFile(int fd);

/// Whether `path` itself names a symbolic link (links before its last
/// component followed).
bool IsSymbolicLink(const std::string& path);

/// Reads `fd` from where it stands to the end of the file, into memory whole:
/// into `buffer`, replacing what it held and reusing its storage. The storage
/// grows to the file's size (fstat, asked once the kept storage fills) and
/// doubles only for a file that grows meanwhile. The view stays valid until
/// `buffer` next changes.
std::expected<std::string_view, int> ReadToEndBySize(int fd, ByteBuffer& buffer);

/// Writes all of `bytes` at `offset` of `fd`, retrying short writes and EINTR.
/// When given, `*written` counts the bytes that went out, failure or not.
std::expected<void, int> WriteAt(int fd, std::uint64_t offset, std::string_view bytes,
                                 std::uint64_t* written = nullptr);

/// The path less its last component: "" for a bare name, "/" for a name at the
/// root, and nothing at all for an empty path or a root alone. Trailing
/// slashes do not count as a component.
std::optional<std::string> ParentOf(std::string_view path);

/// `base` joined with `relative`, with one "/" between them unless `base` is
/// empty or already ends in "/".
std::string JoinPath(std::string_view base, std::string_view relative);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_PACKAGE_FILE_SYSTEM_H_
