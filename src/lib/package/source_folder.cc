#include "lib/package/source_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>

#include "lib/base/file_io.h"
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

// An invalid handle when the open fails.
UniqueFd OpenFolder(int at, const char* name, int flags) {
  auto folder = OpenAt(at, name, O_PATH | O_DIRECTORY | flags);
  return folder ? std::move(*folder) : UniqueFd();
}

std::optional<FileId> IdentityOf(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return FileId{.device = info.st_dev, .inode = info.st_ino};
}

}  // namespace

struct SourceFolder::Found {
  UniqueFd file{};  // open, when the lookup was to open it
  struct stat info {};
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
    if (target->front() == '/') at = OpenFolder(AT_FDCWD, "/", 0);
  }
  return false;
}

std::expected<std::optional<SourceFolder::Found>, int> SourceFolder::Look(std::string_view relative,
                                                                          bool open) const {
  const auto none = [] { return std::optional<Found>(); };
  if (!root_.valid() || relative.find('\0') != std::string_view::npos) return none();
  std::vector<int> folders;     // entered below the root; the walk stands in the last
  std::vector<UniqueFd> owned;  // those of them not kept in chain_
  // While the walk enters folders by name from the root, it follows chain_
  // and extends it; a link or ".." takes it off.
  bool on_chain = true;
  std::deque<std::string> rest = Components(relative);
  int links = 0;
  while (!rest.empty()) {
    std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == "..") {
      on_chain = false;
      if (!folders.empty()) {
        folders.pop_back();
      } else if (!Reenter(OpenFolder(root_.get(), "..", 0), rest, links)) {
        return none();
      }
      continue;
    }
    const int at = folders.empty() ? root_.get() : folders.back();
    struct stat info;
    if (!rest.empty()) {
      if (on_chain) {
        const std::size_t depth = folders.size();
        if (depth < chain_.size() && chain_[depth].name == name) {
          folders.push_back(chain_[depth].folder.get());
          continue;
        }
        chain_.resize(depth);
      }
      // The usual case, a real folder, in one call; anything else is looked at below.
      UniqueFd folder(OpenFolder(at, name.c_str(), O_NOFOLLOW));
      if (folder.valid()) {
        if (IsGitDir(folder.get())) return none();
        folders.push_back(folder.get());
        if (on_chain) {
          chain_.push_back({.name = std::move(name), .folder = std::move(folder)});
        } else {
          owned.push_back(std::move(folder));
        }
        continue;
      }
      if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode)) {
        return none();
      }
    } else if (open) {
      // The file is opened where it stands, without a lookup first: the open
      // handle tells what it is, and the refusal to follow tells a link.
      if (before_open_) before_open_(relative);
      auto file = OpenAt(at, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
      if (file) {
        Found found{.file = std::move(*file)};
        if (::fstat(found.file.get(), &found.info) != 0) return std::unexpected(errno);
        return found;
      }
      const int error = file.error();
      // Missing, or a socket.
      if (error == ENOENT || error == ENXIO) return none();
      if (error != ELOOP) {
        // A failed open counts for a regular file alone (an unreadable
        // folder, say, is simply not one).
        if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return none();
        if (S_ISREG(info.st_mode)) return std::unexpected(error);
        if (!S_ISLNK(info.st_mode)) return none();
      }
    } else {
      if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return none();
      if (!S_ISLNK(info.st_mode)) return Found{.info = info};
    }
    // A link.
    on_chain = false;
    if (++links > kMaxLinksFollowed) return none();
    const std::expected<std::string, int> target = ReadLinkAt(at, name);
    if (!target || target->empty()) return none();
    std::deque<std::string> parts = Components(*target);
    parts.insert(parts.end(), std::make_move_iterator(rest.begin()),
                 std::make_move_iterator(rest.end()));
    rest = std::move(parts);
    if (target->front() == '/') {
      folders.clear();
      if (!Reenter(OpenFolder(AT_FDCWD, "/", 0), rest, links)) {
        return none();
      }
    }
  }
  return none();  // the folder itself, or a folder in it
}

std::expected<std::optional<UniqueFd>, int> SourceFolder::OpenFile(
    std::string_view relative, std::optional<FileId> left_out) const {
  auto found = Look(relative, true);
  if (!found) return std::unexpected(found.error());
  // Anything but a regular file (a named pipe swapped in, say) holds nothing.
  if (!*found || !S_ISREG((*found)->info.st_mode)) return std::optional<UniqueFd>();
  const struct stat& info = (*found)->info;
  if (left_out && *left_out == FileId{.device = info.st_dev, .inode = info.st_ino}) {
    return std::optional<UniqueFd>();
  }
  return std::optional<UniqueFd>(std::move((*found)->file));
}

std::optional<FileId> SourceFolder::Identify(std::string_view relative) const {
  const auto found = Look(relative, false);
  if (!found || !*found || !S_ISREG((*found)->info.st_mode)) return std::nullopt;
  return FileId{.device = (*found)->info.st_dev, .inode = (*found)->info.st_ino};
}

}  // namespace quillmere
