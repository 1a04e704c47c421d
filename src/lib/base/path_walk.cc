/*
 * Walks paths component by component, built on PathComponents. ResolvePath keeps a queue of names
 * still to visit and a resolved prefix; each symbolic link that lstat finds is replaced in the
 * queue by its target's components. After the first lookup that fails, the remaining names are
 * only joined as text. OpenParentNoFollow descends from "/" through OpenFolderNoFollow, and
 * OpenNoFollow opens the last name in the folder it returns.
 */
#include "lib/base/path_walk.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <vector>

#include "lib/base/file_io.h"

namespace quillmere {

std::vector<std::string> PathComponents(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // Empty names between repeated, leading or trailing separators are skipped, so "//a//b/" gives
    // a and b.
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::expected<std::string, int> ReadLinkAt(int folder, const std::string& name) {
  std::string target(256, '\0');
  while (true) {
    const ssize_t length = readlinkat(folder, name.c_str(), target.data(), target.size());
    if (length < 0) return std::unexpected(errno);
    // A result that fills the buffer may have been cut short, so only a shorter one is known to be
    // whole. Otherwise the buffer doubles and the read is made again.
    if (static_cast<size_t>(length) < target.size()) {
      target.resize(static_cast<size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

std::expected<std::string, int> ResolvePath(std::string_view path) {
  std::deque<std::string> pending;
  for (std::string& part : PathComponents(path)) pending.push_back(std::move(part));
  if (!path.starts_with('/')) {
    const std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
    if (!cwd) return std::unexpected(errno);
    const std::vector<std::string> base = PathComponents(cwd.get());
    // The working folder's names go in front, so a relative path is walked as if it had been
    // written absolute.
    pending.insert(pending.begin(), base.begin(), base.end());
  }
  std::string resolved;  // "" stands for "/"
  const auto drop_last = [&resolved] { resolved.erase(resolved.rfind('/')); };
  int links = 0;
  bool looking = true;
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      // At the root, ".." stays at the root, so "//.." resolves to "/".
      if (!resolved.empty()) drop_last();
      continue;
    }
    std::string next = resolved + "/" + part;
    struct stat status;
    // Once a lookup fails, `looking` stays false and every later name is appended as text.
    if (looking && lstat(next.c_str(), &status) != 0) looking = false;
    if (looking && S_ISLNK(status.st_mode)) {
      std::expected<std::string, int> target;
      // The 41st link, or a link whose target cannot be read, ends the lookup: its name is kept as
      // written and no later name is looked up.
      if (++links <= kMaxLinksFollowed) target = ReadLinkAt(AT_FDCWD, next);
      if (links <= kMaxLinksFollowed && target) {
        const std::vector<std::string> parts = PathComponents(*target);
        // The target's names go in front of those still pending. An absolute target restarts from
        // the root; a relative one is walked from the link's folder, because `next` was never
        // taken into `resolved`.
        pending.insert(pending.begin(), parts.begin(), parts.end());
        if (target->starts_with('/')) resolved.clear();
        continue;
      }
      looking = false;
    }
    resolved = std::move(next);
  }
  return resolved.empty() ? std::string("/") : resolved;
}

std::expected<ParentFolder, int> OpenParentNoFollow(std::string_view path) {
  if (!path.starts_with('/')) return std::unexpected(EINVAL);
  const std::vector<std::string> parts = PathComponents(path);
  for (const std::string& part : parts) {
    if (part == "." || part == "..") return std::unexpected(EINVAL);
  }
  auto folder = OpenAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY);
  if (!folder) return std::unexpected(folder.error());
  // "/" has no components, so the root itself is returned, with "." as the name.
  if (parts.empty()) return ParentFolder{std::move(*folder), "."};
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    // Each folder before the last component is opened without following a link. The new descriptor
    // replaces the old one, and the move assignment closes the old one.
    auto next = OpenFolderNoFollow(folder->get(), parts[i]);
    if (!next) return std::unexpected(next.error());
    *folder = std::move(*next);
  }
  return ParentFolder{std::move(*folder), parts.back()};
}

std::expected<UniqueFd, int> OpenFolderNoFollow(int folder, const std::string& name) {
  auto next = OpenAt(folder, name.c_str(), O_PATH | O_NOFOLLOW);
  if (!next) return next;
  struct stat status;
  if (fstat(next->get(), &status) != 0) return std::unexpected(errno);
  // O_PATH with O_NOFOLLOW opens a link itself instead of failing, so fstat has to tell links
  // apart.
  if (S_ISLNK(status.st_mode)) return std::unexpected(ELOOP);
  if (!S_ISDIR(status.st_mode)) return std::unexpected(ENOTDIR);
  return next;
}

std::expected<UniqueFd, int> OpenNoFollow(std::string_view path, int flags) {
  auto parent = OpenParentNoFollow(path);
  if (!parent) return std::unexpected(parent.error());
  return OpenAt(parent->folder.get(), parent->name.c_str(), flags | O_NOFOLLOW);
}

}  // namespace quillmere
