// The file-system facility's run-time allowance: the paths that the user
// picked in a dialog during this run. It starts empty.
#ifndef QUILLMERE_CONFIG_PATH_ALLOWANCE_H_
#define QUILLMERE_CONFIG_PATH_ALLOWANCE_H_

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace quillmere {

/// Thread-safe: the dialog facility adds from the main thread while the fs
/// facility checks from worker threads. Each pick is kept as written and, when
/// links make it differ, as the path it leads to at the time of the pick, so
/// that a picked path that runs through a link can be checked by where it leads.
class PathAllowance {
 public:
  /// Allows `path` itself (a file picked in an open dialog, a path chosen in a save dialog).
  void AllowPath(std::string path);
  /// Allows `folder` and the entries directly inside it, not those of its sub-folders.
  void AllowFolderEntries(std::string folder);
  /// True when `path` is allowed by an earlier pick.
  bool IsAllowed(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> paths_;
  std::set<std::string, std::less<>> folders_;
};

}  // namespace quillmere

#endif  // QUILLMERE_CONFIG_PATH_ALLOWANCE_H_
