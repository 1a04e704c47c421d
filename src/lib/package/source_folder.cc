#include "lib/package/source_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>

#include "lib/base/path_walk.h"

namespace quillmere {

namespace {

// The names along `path` as a queue to walk; "." names nothing to walk.
std::deque<std::string> Components(std::string_view path) {
  std::deque<std::string> parts;
  for (std::string& part : PathComponents(path)) {
    if (part != ".") parts.push_back(std::move(part));
  }
  return parts;
}

int OpenFolder(int at, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::optional<FileId> IdentityOf(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return FileId{.device = info.st_dev, .inode = info.st_ino};
}

}  // namespace

struct SourceFolder::Found {
  UniqueFd folder;  // the folder that holds it, unless that is the root
  int at = -1;      // that folder's descriptor
  std::string name;
  struct stat info;
};

SourceFolder::SourceFolder(const std::string& path, const std::string& git_dir) {
  if (path.find('\0') != std::string::npos) return;
  UniqueFd root(OpenFolder(AT_FDCWD, path.c_str(), 0));
  const std::optional<FileId> root_id = root.valid() ? IdentityOf(root.get()) : std::nullopt;
  if (!root_id) return;
  root_ = std::move(root);
  root_id_ = *root_id;
  if (!git_dir.empty() && git_dir.find('\0') == std::string::npos) {
    const UniqueFd folder(OpenFolder(AT_FDCWD, git_dir.c_str(), 0));
    if (folder.valid()) git_dir_id_ = IdentityOf(folder.get());
  }
}

bool SourceFolder::IsGitDir(int folder) const {
  if (!git_dir_id_) return false;
  // A folder that cannot be told apart is not trusted to be another.
  const std::optional<FileId> id = IdentityOf(folder);
  return !id || *id == *git_dir_id_;
}

// The walk has left the root for `from`: it goes on there, following every
// link as the system would, until it enters the root again (true, `rest`
// being what is left to walk inside) or ends outside (false). Folders are
// entered by handle, so ".." is always the real parent.
bool SourceFolder::Reenter(UniqueFd from, std::deque<std::string>& rest, int& links) const {
  UniqueFd at = std::move(from);
  while (at.valid() && !rest.empty()) {
    const std::string name = std::move(rest.front());
    rest.pop_front();
    UniqueFd next(OpenFolder(at.get(), name.c_str(), O_NOFOLLOW));
    if (next.valid()) {
      if (IdentityOf(next.get()) == root_id_) return true;
      at = std::move(next);
      continue;
    }
    struct stat info;
    if (::fstatat(at.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISLNK(info.st_mode) || ++links > kMaxLinksFollowed) {
      return false;
    }
    const std::expected<std::string, int> target = ReadLinkAt(at.get(), name);
    if (!target || target->empty()) return false;
    std::deque<std::string> parts = Components(*target);
    rest.insert(rest.begin(), parts.begin(), parts.end());
    if (target->front() == '/') at.Reset(OpenFolder(AT_FDCWD, "/", 0));
  }
  return false;
}

std::optional<SourceFolder::Found> SourceFolder::Look(std::string_view relative) const {
  if (!root_.valid() || relative.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<UniqueFd> folders;  // entered below the root; the walk stands in the last
  std::deque<std::string> rest = Components(relative);
  int links = 0;
  while (!rest.empty()) {
    std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == "..") {
      if (!folders.empty()) {
        folders.pop_back();
      } else if (!Reenter(UniqueFd(OpenFolder(root_.get(), "..", 0)), rest, links)) {
        return std::nullopt;
      }
      continue;
    }
    const int at = folders.empty() ? root_.get() : folders.back().get();
    if (!rest.empty()) {
      // The usual case, a real folder, in one call; anything else is looked at below.
      UniqueFd folder(OpenFolder(at, name.c_str(), O_NOFOLLOW));
      if (folder.valid()) {
        if (IsGitDir(folder.get())) return std::nullopt;
        folders.push_back(std::move(folder));
        continue;
      }
    }
    struct stat info;
    if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    if (!S_ISLNK(info.st_mode)) {
      if (!rest.empty()) return std::nullopt;
      Found found;
      found.at = at;
      if (!folders.empty()) found.folder = std::move(folders.back());
      found.name = std::move(name);
      found.info = info;
      return found;
    }
    if (++links > kMaxLinksFollowed) return std::nullopt;
    const std::expected<std::string, int> target = ReadLinkAt(at, name);
    if (!target || target->empty()) return std::nullopt;
    std::deque<std::string> parts = Components(*target);
    parts.insert(parts.end(), std::make_move_iterator(rest.begin()),
                 std::make_move_iterator(rest.end()));
    rest = std::move(parts);
    if (target->front() == '/') {
      folders.clear();
      if (!Reenter(UniqueFd(OpenFolder(AT_FDCWD, "/", 0)), rest, links)) return std::nullopt;
    }
  }
  return std::nullopt;  // the folder itself, or a folder in it
}

std::expected<std::optional<UniqueFd>, int> SourceFolder::OpenFile(
    std::string_view relative, std::optional<FileId> left_out) const {
  const std::optional<Found> found = Look(relative);
  if (!found || !S_ISREG(found->info.st_mode)) return std::optional<UniqueFd>();
  if (before_open_) before_open_(relative);
  int fd;
  do {
    fd = ::openat(found->at, found->name.c_str(),
                  O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // Gone, or turned into a link or a socket since the lookup: as if missing.
    if (errno == ENOENT || errno == ELOOP || errno == ENXIO) return std::optional<UniqueFd>();
    return std::unexpected(errno);
  }
  UniqueFd file(fd);
  struct stat info;
  if (::fstat(fd, &info) != 0) return std::unexpected(errno);
  if (!S_ISREG(info.st_mode)) return std::optional<UniqueFd>();
  if (left_out && *left_out == FileId{.device = info.st_dev, .inode = info.st_ino}) {
    return std::optional<UniqueFd>();
  }
  return std::optional<UniqueFd>(std::move(file));
}

std::optional<FileId> SourceFolder::Identify(std::string_view relative) const {
  const std::optional<Found> found = Look(relative);
  if (!found || !S_ISREG(found->info.st_mode)) return std::nullopt;
  return FileId{.device = found->info.st_dev, .inode = found->info.st_ino};
}

}  // namespace quillmere
