// Paths looked up one component at a time: where a path really leads, and
// opening such a path without following any symbolic link on the way, so that
// what is opened is what was checked.
#ifndef QUILLMERE_LIB_BASE_PATH_WALK_H_
#define QUILLMERE_LIB_BASE_PATH_WALK_H_

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/unique_fd.h"

namespace quillmere {

/// The most symbolic links one lookup follows, as the kernel's own limit.
inline constexpr int kMaxLinksFollowed = 40;

/// The names along `path`, without the empty ones that "/", "//" or a final
/// "/" leave; "." and ".." stay.
std::vector<std::string> PathComponents(std::string_view path);

/// The target of the symbolic link `name` in `folder` (AT_FDCWD: `name` is a
/// path), read whole whatever its length. Error: the errno of readlinkat.
std::expected<std::string, int> ReadLinkAt(int folder, const std::string& name);

/// Where `path` leads: an absolute path (a relative one is taken from the
/// working folder) with every symbolic link replaced by its target and no
/// ".", ".." or repeated separators. From the first component that cannot be
/// looked up (missing, unreadable, or 40 links followed) the rest is kept as
/// written, with "." and ".." applied to the text. Fails only with the errno
/// of reading the working folder.
std::expected<std::string, int> ResolvePath(std::string_view path);

/// The folder that holds the last component of the absolute `path`, opened
/// (O_PATH) by a walk from "/" that follows no symbolic link, and that
/// component's name ("." for "/" itself). A link on the way fails with ELOOP,
/// a component that is no folder with ENOTDIR, others with the errno of the
/// walk.
struct ParentFolder {
  UniqueFd folder;
  std::string name;
};
std::expected<ParentFolder, int> OpenParentNoFollow(std::string_view path);

/// Opens the folder `name` inside the open folder `folder` (O_PATH), following
/// no link: a link fails with ELOOP, anything but a folder with ENOTDIR,
/// others with the errno of openat.
std::expected<UniqueFd, int> OpenFolderNoFollow(int folder, const std::string& name);

/// Opens the absolute `path` with `flags` (O_NOFOLLOW and O_CLOEXEC added) by
/// OpenParentNoFollow and openat: a link anywhere, the last component
/// included, fails with ELOOP. Interrupted opens are retried.
std::expected<UniqueFd, int> OpenNoFollow(std::string_view path, int flags);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_BASE_PATH_WALK_H_
