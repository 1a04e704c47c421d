#include "lib/package/source_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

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

// The identity that metadata shows for a regular file; nothing for anything else.
std::optional<FileId> RegularId(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return FileId{.device = info.st_dev, .inode = info.st_ino};
}

}  // namespace

struct SourceFolder::Found {
  UniqueFd file{};  // open, when the lookup was to open it
  FileId id;
};

SourceFolder::SourceFolder(const std::string& path, const std::string& git_dir) {
  if (path.find('\0') != std::string::npos) return;
  UniqueFd root(OpenFolder(AT_FDCWD, path.c_str(), 0));
  const std::expected<FileId, int> root_id =
      root.valid() ? OpenFileId(root.get()) : std::unexpected(EBADF);
  if (!root_id) return;
  root_ = std::move(root);
  root_id_ = *root_id;
  if (!git_dir.empty() && git_dir.find('\0') == std::string::npos) {
    const UniqueFd folder(OpenFolder(AT_FDCWD, git_dir.c_str(), 0));
    const std::expected<FileId, int> id =
        folder.valid() ? OpenFileId(folder.get()) : std::unexpected(EBADF);
    if (id) git_dir_id_ = *id;
  }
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
    auto next = OpenAt(at.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
    if (next) {
      if (OpenFileId(next->get()) == root_id_) return true;
      at = std::move(*next);
      continue;
    }
    // Reading the target tells a link from the rest.
    if (next.error() == ENOENT || ++links > kMaxLinksFollowed) return false;
    const std::expected<std::string, int> target = ReadLinkAt(at.get(), name);
    if (!target || target->empty()) return false;
    std::deque<std::string> parts = Components(*target);
    rest.insert(rest.begin(), parts.begin(), parts.end());
    if (target->front() == '/') at = OpenFolder(AT_FDCWD, "/", 0);
  }
  return false;
}

bool SourceFolder::Enter(int at, const std::string& name, FileId id, std::size_t& depth) const {
  if (id == git_dir_id_) return false;
  // A folder kept open keeps its identity: no other can be given it meanwhile.
  if (depth < entered_.size() && entered_[depth].id == id) {
    ++depth;
    return true;
  }
  auto folder = OpenAt(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
  if (!folder) return false;
  // Judged again by the handle: the name may lead elsewhere since its
  // metadata was read.
  const std::expected<FileId, int> opened = OpenFileId(folder->get());
  if (!opened || *opened == git_dir_id_) return false;
  entered_.resize(depth);
  entered_.push_back({.folder = std::move(*folder), .id = *opened});
  ++depth;
  return true;
}

std::expected<std::optional<SourceFolder::Found>, int> SourceFolder::Look(std::string_view relative,
                                                                          bool open) const {
  const auto none = [] { return std::optional<Found>(); };
  if (!root_.valid() || relative.find('\0') != std::string_view::npos) return none();
  const std::lock_guard lock(walk_mutex_);
  // The walk stands in entered_[depth - 1], or at the top for 0; ".." goes
  // back the way it came.
  std::size_t depth = 0;
  std::deque<std::string> rest = Components(relative);
  int links = 0;
  while (!rest.empty()) {
    const std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == "..") {
      if (depth > 0) {
        --depth;
      } else if (!Reenter(OpenFolder(root_.get(), "..", 0), rest, links)) {
        return none();
      }
      continue;
    }
    // Git's own entry at the top: the Git directory, or a file that names it
    // elsewhere (a linked working tree's, say).
    if (depth == 0 && git_dir_id_ && name == ".git") return none();
    const int at = depth == 0 ? root_.get() : entered_[depth - 1].folder.get();
    // What the name leads to now (a link itself, not its target): anything
    // but a folder, a link or a regular file is never opened.
    struct stat info;
    if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return none();
    if (!rest.empty()) {
      if (S_ISDIR(info.st_mode)) {
        if (!Enter(at, name, FileId{.device = info.st_dev, .inode = info.st_ino}, depth)) {
          return none();
        }
        continue;
      }
      if (!S_ISLNK(info.st_mode)) return none();
    } else if (!S_ISLNK(info.st_mode)) {
      const std::optional<FileId> id = RegularId(info);
      if (!id) return none();
      if (!open) return Found{.id = *id};
      if (before_open_) before_open_(relative);
      auto file = OpenAt(at, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
      if (file) {
        // The name may lead elsewhere since its metadata was read.
        if (::fstat(file->get(), &info) != 0) return std::unexpected(errno);
        const std::optional<FileId> opened = RegularId(info);
        if (!opened) return none();
        return Found{.file = std::move(*file), .id = *opened};
      }
      const int error = file.error();
      // Gone meanwhile, or a socket put there.
      if (error == ENOENT || error == ENXIO) return none();
      if (error != ELOOP) {
        // A failed open counts for a regular file still there alone (an
        // unreadable named pipe put there, say, is simply not one).
        if (::fstatat(at, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return none();
        if (S_ISREG(info.st_mode)) return std::unexpected(error);
        if (!S_ISLNK(info.st_mode)) return none();
      }
    }
    // A link: its target's names go before the rest.
    if (++links > kMaxLinksFollowed) return none();
    const std::expected<std::string, int> target = ReadLinkAt(at, name);
    if (!target || target->empty()) return none();
    std::deque<std::string> parts = Components(*target);
    rest.insert(rest.begin(), parts.begin(), parts.end());
    if (target->front() == '/') {
      depth = 0;
      if (!Reenter(OpenFolder(AT_FDCWD, "/", 0), rest, links)) return none();
    }
  }
  return none();  // the folder itself, or a folder in it
}

std::expected<std::optional<UniqueFd>, int> SourceFolder::OpenFile(
    std::string_view relative, std::optional<FileId> left_out) const {
  auto found = Look(relative, true);
  if (!found) return std::unexpected(found.error());
  if (!*found || (*found)->id == left_out) return std::optional<UniqueFd>();
  return std::optional<UniqueFd>(std::move((*found)->file));
}

std::optional<FileId> SourceFolder::Identify(std::string_view relative) const {
  const auto found = Look(relative, false);
  if (!found || !*found) return std::nullopt;
  return (*found)->id;
}

}  // namespace quillmere
