#include "lib/package/source_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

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

}  // namespace

struct SourceFolder::Found {
  UniqueFd folder;  // the folder that holds it, unless that is the root
  int at = -1;      // that folder's descriptor
  std::string name;
  struct stat info;
};

SourceFolder::SourceFolder(const std::string& path) {
  if (path.find('\0') != std::string::npos) return;
  int fd;
  do {
    fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return;
  root_.Reset(fd);
  std::unique_ptr<char, decltype(&free)> real(::realpath(path.c_str(), nullptr), &free);
  if (real) {
    const std::deque<std::string> parts = Components(real.get());
    real_path_.emplace(parts.begin(), parts.end());
  }
}

bool SourceFolder::Reenter(std::size_t levels_up, std::deque<std::string>& rest) const {
  if (!real_path_) return false;
  const std::vector<std::string>& real = *real_path_;
  // The walk stands at the first `depth` names of the real path, all of them
  // real folders, so ".." is exact here.
  size_t depth = real.size() - std::min(levels_up, real.size());
  while (depth < real.size()) {
    if (rest.empty()) return false;
    const std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == "..") {
      if (depth > 0) --depth;
    } else if (name == real[depth]) {
      ++depth;
    } else {
      return false;
    }
  }
  return true;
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
      } else if (!Reenter(1, rest)) {
        return std::nullopt;
      }
      continue;
    }
    const int at = folders.empty() ? root_.get() : folders.back().get();
    if (!rest.empty()) {
      // The usual case, a real folder, in one call; anything else is looked at below.
      const int fd = ::openat(at, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) {
        folders.emplace_back(fd);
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
      if (!Reenter(std::size_t(-1), rest)) return std::nullopt;
    }
  }
  return std::nullopt;  // the folder itself, or a folder in it
}

std::expected<std::optional<UniqueFd>, int> SourceFolder::OpenFile(std::string_view relative) const {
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
  return std::optional<UniqueFd>(std::move(file));
}

std::optional<FileId> SourceFolder::Identify(std::string_view relative) const {
  const std::optional<Found> found = Look(relative);
  if (!found || !S_ISREG(found->info.st_mode)) return std::nullopt;
  return FileId{.device = found->info.st_dev, .inode = found->info.st_ino};
}

}  // namespace quillmere
