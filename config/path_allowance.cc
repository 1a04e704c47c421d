#include "config/path_allowance.h"

#include <utility>

namespace quillmere {

void PathAllowance::AllowPath(std::string path) {
  std::lock_guard lock(mutex_);
  paths_.insert(std::move(path));
}

void PathAllowance::AllowFolderEntries(std::string folder) {
  std::lock_guard lock(mutex_);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  paths_.insert(folder);
  folders_.insert(std::move(folder));
}

bool PathAllowance::IsAllowed(std::string_view path) const {
  std::lock_guard lock(mutex_);
  if (paths_.contains(path)) return true;
  // An entry directly inside a picked folder: the wildcard after "folder/"
  // never matches a separator.
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || slash + 1 == path.size()) return false;
  const std::string_view parent = slash == 0 ? std::string_view("/") : path.substr(0, slash);
  return folders_.contains(parent);
}

}  // namespace quillmere
