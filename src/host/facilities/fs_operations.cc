#include "host/facilities/fs_operations.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "lib/base/file_io.h"
#include "lib/base/path_walk.h"
#include "lib/base/system_error.h"
#include "lib/base/unicode_text.h"

namespace quillmere::host {
namespace {

std::string Failure(std::string_view what, const std::string& path, int error_number) {
  return std::string(what) + " (" + path + "): " + SystemErrorDetail(error_number);
}

// mkdir -p along the resolved path, one component at a time from "/", so that
// no link met on the way (one made after the check) is followed.
int MakeFoldersNoFollow(const std::string& resolved) {
  auto folder = OpenAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY);
  if (!folder) return folder.error();
  const std::vector<std::string> parts = PathComponents(resolved);
  for (size_t i = 0; i < parts.size(); ++i) {
    auto next = OpenFolderNoFollow(folder->get(), parts[i]);
    if (!next && next.error() == ENOENT) {
      if (mkdirat(folder->get(), parts[i].c_str(), 0777) != 0 && errno != EEXIST) return errno;
      next = OpenFolderNoFollow(folder->get(), parts[i]);
    }
    if (!next) {
      // An existing entry that is no folder: as mkdir says of it.
      return next.error() == ENOTDIR && i + 1 == parts.size() ? EEXIST : next.error();
    }
    *folder = std::move(*next);
  }
  return 0;
}

struct RegularFile {
  UniqueFd fd;
  std::size_t size;
};

// Opens the file for reading. Without O_NONBLOCK, opening a named pipe waits
// for a writer; what was opened is then judged by its handle, so only a
// regular file is read (O_NONBLOCK means nothing to its reads).
std::expected<RegularFile, std::string> OpenRegularFile(const FsPath& path) {
  auto fd = OpenNoFollow(path.resolved, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::unexpected(Failure("cannot open the file", path.given, fd.error()));
  struct stat status;
  if (fstat(fd->get(), &status) != 0) return std::unexpected(Failure("cannot open the file", path.given, errno));
  if (!S_ISREG(status.st_mode)) {
    const int error_number = S_ISDIR(status.st_mode) ? EISDIR : ENOTSUP;
    return std::unexpected(Failure("cannot open the file", path.given, error_number));
  }
  return RegularFile{std::move(*fd), static_cast<std::size_t>(status.st_size)};
}

}  // namespace

bool PathExistsNoFollow(const FsPath& path) {
  auto parent = OpenParentNoFollow(path.resolved);
  if (!parent) return false;
  struct stat status;
  return fstatat(parent->folder.get(), parent->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         !S_ISLNK(status.st_mode);
}

std::expected<void, std::string> MakeFolder(const FsPath& path, bool recursive) {
  if (recursive) {
    if (const int error_number = MakeFoldersNoFollow(path.resolved); error_number != 0)
      return std::unexpected(Failure("cannot create the folder", path.given, error_number));
    return {};
  }
  auto parent = OpenParentNoFollow(path.resolved);
  if (!parent) return std::unexpected(Failure("cannot create the folder", path.given, parent.error()));
  if (mkdirat(parent->folder.get(), parent->name.c_str(), 0777) != 0)
    return std::unexpected(Failure("cannot create the folder", path.given, errno));
  return {};
}

std::expected<nlohmann::json, std::string> ReadFolder(const FsPath& path) {
  auto opened = OpenNoFollow(path.resolved, O_RDONLY | O_DIRECTORY);
  if (!opened) return std::unexpected(Failure("cannot read the folder", path.given, opened.error()));
  const int fd = opened->get();
  DIR* folder = fdopendir(fd);
  if (folder == nullptr) return std::unexpected(Failure("cannot read the folder", path.given, errno));
  // The stream owns the descriptor from here on.
  opened->Release();
  nlohmann::json entries = nlohmann::json::array();
  int error_number = 0;
  while (true) {
    errno = 0;
    const dirent* entry = readdir(folder);
    if (entry == nullptr) {
      error_number = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat status {};
    // An entry that vanished meanwhile is listed with no kind.
    if (fstatat(dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) status.st_mode = 0;
    entries.push_back({{"name", DecodeUtf8(name)},
                       {"isDirectory", S_ISDIR(status.st_mode)},
                       {"isFile", S_ISREG(status.st_mode)},
                       {"isSymlink", S_ISLNK(status.st_mode)}});
  }
  closedir(folder);
  if (error_number != 0) return std::unexpected(Failure("cannot read the folder", path.given, error_number));
  return entries;
}

std::expected<std::string, std::string> ReadWholeFile(const FsPath& path, const std::atomic<bool>* stop) {
  auto file = OpenRegularFile(path);
  if (!file) return std::unexpected(file.error());
  auto content = ReadToEndInChunks(file->fd.get(), file->size, stop);
  if (!content) return std::unexpected(Failure("cannot read the file", path.given, content.error()));
  return std::move(*content);
}

std::expected<std::shared_ptr<LineReader>, std::string> LineReader::Open(
    const FsPath& path, std::shared_ptr<const std::atomic<bool>> stop) {
  auto file = OpenRegularFile(path);
  if (!file) return std::unexpected(file.error());
  return std::shared_ptr<LineReader>(new LineReader(path.given, std::move(file->fd), std::move(stop)));
}

std::expected<nlohmann::json, std::string> LineReader::Next() {
  constexpr std::size_t kChunk = 65536;
  std::lock_guard lock(mutex_);
  std::size_t newline;
  while ((newline = buffer_.find('\n', searched_)) == std::string::npos && !at_end_) {
    searched_ = buffer_.size();
    if (stop_ && stop_->load(std::memory_order_relaxed)) {
      return std::unexpected(Failure("cannot read the file", path_, ECANCELED));
    }
    // What was answered goes before more is read, so that the rest moves
    // once per chunk, not once per line.
    buffer_.erase(0, start_);
    searched_ -= start_;
    start_ = 0;
    const std::size_t length = buffer_.size();
    buffer_.resize(length + kChunk);
    const auto count = ReadSome(fd_.get(), buffer_.data() + length, kChunk);
    buffer_.resize(length + count.value_or(0));
    if (!count) return std::unexpected(Failure("cannot read the file", path_, count.error()));
    if (*count == 0) at_end_ = true;
  }
  if (newline == std::string::npos && start_ == buffer_.size()) return nlohmann::json::array({nullptr, true});
  const std::size_t end = newline == std::string::npos ? buffer_.size() : newline;
  std::string_view line(buffer_.data() + start_, end - start_);
  if (newline != std::string::npos && line.ends_with('\r')) line.remove_suffix(1);
  nlohmann::json answer = nlohmann::json::array({DecodeUtf8(line), false});
  start_ = newline == std::string::npos ? buffer_.size() : newline + 1;
  searched_ = start_;
  // The room a long line took goes with it.
  if (buffer_.capacity() > 16 * kChunk) {
    buffer_.erase(0, start_);
    buffer_.shrink_to_fit();
    start_ = searched_ = 0;
  }
  return answer;
}

}  // namespace quillmere::host
