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
/// file finds nothing.
class SourceFolder {
 public:
  /// Opens the folder at `path` (links followed). `git_dir` names the
  /// repository's Git directory, which counts as outside; "" or a folder that
  /// cannot be opened keeps nothing out. A folder at `path` that cannot be
  /// opened holds nothing: every lookup finds nothing.
  SourceFolder(const std::string& path, const std::string& git_dir);

  /// Opens the regular file that `relative` names, for reading, without
  /// blocking and without following a link (a link is judged and followed by
  /// the walk), and judges the open handle: nothing when it is not a regular
  /// file (a named pipe swapped in meanwhile included), when it is the file
  /// `left_out` (the caller's own output), or when the lookup finds none.
  /// Error: the errno of a failed open of a regular file (EACCES or EPERM when
  /// access is refused).
  std::expected<std::optional<UniqueFd>, int> OpenFile(
      std::string_view relative, std::optional<FileId> left_out = std::nullopt) const;

  /// The identity of the regular file that OpenFile would open now, without
  /// opening it; nothing when the lookup finds none.
  std::optional<FileId> Identify(std::string_view relative) const;

  /// For tests: runs `hook` with the relative path after the walk reached
  /// the folder of the file and before the file is opened there (once per
  /// link on the way).
  void SetBeforeOpenForTesting(std::function<void(std::string_view)> hook) {
    before_open_ = std::move(hook);
  }

 private:
  struct Found;
  // The walk to `relative`; its last component is opened (`open`) or looked
  // at. Errors come from a failed open alone.
  std::expected<std::optional<Found>, int> Look(std::string_view relative, bool open) const;
  bool Reenter(UniqueFd from, std::deque<std::string>& rest, int& links) const;
  bool IsGitDir(int folder) const;

  UniqueFd root_;
  FileId root_id_;
  std::optional<FileId> git_dir_id_;
  std::function<void(std::string_view)> before_open_;
  // The folders entered by name from the top in the last lookup, outermost
  // first, each opened from the one before.
  struct Step {
    std::string name;
    UniqueFd folder;
  };
  mutable std::vector<Step> chain_;
};

}  // namespace quillmere

#endif  // QUILLMERE_LIB_PACKAGE_SOURCE_FOLDER_H_
