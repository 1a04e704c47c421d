// The working tree as the change package reads it. Changed files are found
// by paths relative to an open handle of its top folder, so that only the
// relative path counts against the system's path limit, one component at a
// time, so that a symbolic link is followed only while its target stays
// inside the folder and out of the repository's Git directory: a committed
// link must not pull a private file of the user's, or Git's configuration
// with its credentials, into an archive that is handed on.
#ifndef QUILLMERE_LIB_PACKAGE_SOURCE_FOLDER_H_
#define QUILLMERE_LIB_PACKAGE_SOURCE_FOLDER_H_

#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/unique_fd.h"
#include "lib/package/file_system.h"

namespace quillmere {

/// An open working tree. A path is looked up below it component by
/// component; a link is followed when its target, resolved, lies inside the
/// folder: a relative target, or an absolute one in any spelling (links and
/// ".." in it resolved on the way, as the system would). A lookup that enters
/// the Git directory, leads outside, to nothing, or to anything but a regular
/// file finds nothing. Each lookup walks from the top and asks at every step
/// what the name leads to now; a folder kept open from the lookup before is
/// entered again only when the name leads to that very folder, so that the
/// path is seen as it stands then (a folder moved away or made again meanwhile
/// included). Lookups from several threads take turns.
class SourceFolder {
 public:
  /// Opens the folder at `path` (links followed). `git_dir` names the
  /// repository's Git directory, which counts as outside, as does the entry
  /// ".git" at the top of the folder (Git's own: that folder, or a file that
  /// names it elsewhere); "" or a folder that cannot be opened keeps nothing
  /// out. A folder at `path` that cannot be opened holds nothing: every lookup
  /// finds nothing.
  SourceFolder(const std::string& path, const std::string& git_dir);

  /// Opens the regular file that `relative` names, for reading, without
  /// blocking and without following a link (a link is judged and followed by
  /// the walk). What the metadata does not show as a regular file is never
  /// opened (a named pipe opened would let its writer go, a device may act on
  /// an open); the open handle is judged again: nothing when it is not a
  /// regular file (a named pipe swapped in meanwhile included), when it is the
  /// file `left_out` (the caller's own output), or when the lookup finds none.
  /// Error: the errno of a failed open of a regular file (EACCES or EPERM when
  /// access is refused).
  std::expected<std::optional<UniqueFd>, int> OpenFile(
      std::string_view relative, std::optional<FileId> left_out = std::nullopt) const;

  /// The identity of the regular file that OpenFile would open now, without
  /// opening it; nothing when the lookup finds none.
  std::optional<FileId> Identify(std::string_view relative) const;

  /// For tests: runs `hook` with the relative path after the walk found a
  /// regular file by its metadata and before it opens that file (again when
  /// a link was swapped in meanwhile). The hook runs inside the lookup, so it
  /// must not look anything up in this folder.
  void SetBeforeOpenForTesting(std::function<void(std::string_view)> hook) {
    before_open_ = std::move(hook);
  }

 private:
  struct Found;
  // The walk to `relative`; its last component is opened (`open`) or looked
  // at. Errors come from a failed open alone.
  std::expected<std::optional<Found>, int> Look(std::string_view relative, bool open) const;
  // Takes the walk from the folder `at` at `depth` into its folder `name`,
  // which its metadata showed as `id` just now; false for the Git directory
  // or when the name no longer leads to a folder.
  bool Enter(int at, const std::string& name, FileId id, std::size_t& depth) const;
  bool Reenter(UniqueFd from, std::deque<std::string>& rest, int& links) const;

  UniqueFd root_;
  FileId root_id_;
  std::optional<FileId> git_dir_id_;
  std::function<void(std::string_view)> before_open_;
  // The folders that the last lookup entered, each from the one before (the
  // first from the top), kept open for the next, which takes one again only
  // where its metadata shows the same folder.
  struct Entered {
    UniqueFd folder;
    FileId id;
  };
  mutable std::mutex walk_mutex_;
  mutable std::vector<Entered> entered_;  // guarded by walk_mutex_
};

}  // namespace quillmere

#endif  // QUILLMERE_LIB_PACKAGE_SOURCE_FOLDER_H_
