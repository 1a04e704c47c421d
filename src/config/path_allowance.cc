/*
 * Records dialog picks under a mutex and answers whether a path was picked, either exactly or as a
 * direct entry of a picked folder. Each pick is stored both as given and as ResolvePath reports
 * it, falling back to the given text when resolving fails.
 */
#include "config/path_allowance.h"

#include <utility>

#include "lib/base/path_walk.h"

namespace quillmere {
namespace {

std::string LeadsTo(const std::string& path) {
  auto resolved = ResolvePath(path);
  return resolved ? *resolved : path;
}

}  // namespace

void PathAllowance::AllowPath(std::string path) {
  std::string resolved = LeadsTo(path);
  std::lock_guard lock(mutex_);
  // Both forms go in; when they are equal, the set keeps one.
  paths_.insert(std::move(resolved));
  paths_.insert(std::move(path));
}

void PathAllowance::AllowFolderEntries(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // The trimming above stores "/home/u/" as "/home/u", the form IsAllowed builds for a parent; "/"
  // itself is kept.
  std::string resolved = LeadsTo(folder);
  std::lock_guard lock(mutex_);
  paths_.insert(resolved);
  folders_.insert(std::move(resolved));
  paths_.insert(folder);
  folders_.insert(std::move(folder));
}

bool PathAllowance::IsAllowed(std::string_view path) const {
  std::lock_guard lock(mutex_);
  if (paths_.contains(path)) return true;
  // An entry directly inside a picked folder: the wildcard after "folder/"
  // never matches a separator.
  const size_t slash = path.rfind('/');
  // A path ending in "/" names no entry, so it is refused unless it was listed exactly.
  if (slash == std::string_view::npos || slash + 1 == path.size()) return false;
  // For "/a" the parent is "/"; for "/home/u/a.txt" it is "/home/u".
  const std::string_view parent = slash == 0 ? std::string_view("/") : path.substr(0, slash);
  return folders_.contains(parent);
}

}  // namespace quillmere
