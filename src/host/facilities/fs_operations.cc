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

// Opens the file for reading. Without O_NONBLOCK, opening a named pipe waits
// for a writer; what was opened is then judged by its handle, so only a
// regular file is read (O_NONBLOCK means nothing to its reads).
std::expected<UniqueFd, std::string> OpenRegularFile(const FsPath& path) {
  auto fd = OpenNoFollow(path.resolved, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!fd) return std::unexpected(Failure("cannot open the file", path.given, fd.error()));
  struct stat status;
  if (fstat(fd->get(), &status) != 0) return std::unexpected(Failure("cannot open the file", path.given, errno));
  if (!S_ISREG(status.st_mode)) {
    const int error_number = S_ISDIR(status.st_mode) ? EISDIR : ENOTSUP;
    return std::unexpected(Failure("cannot open the file", path.given, error_number));
  }
  return std::move(*fd);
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

std::expected<std::string, std::string> ReadWholeFile(const FsPath& path) {
  auto fd = OpenRegularFile(path);
  if (!fd) return std::unexpected(fd.error());
  auto content = ReadToEndInChunks(fd->get());
  if (!content) return std::unexpected(Failure("cannot read the file", path.given, content.error()));
  return std::move(*content);
}

std::expected<std::shared_ptr<LineReader>, std::string> LineReader::Open(const FsPath& path) {
  auto fd = OpenRegularFile(path);
  if (!fd) return std::unexpected(fd.error());
  return std::shared_ptr<LineReader>(new LineReader(path.given, std::move(*fd)));
}

std::expected<nlohmann::json, std::string> LineReader::Next() {
  std::lock_guard lock(mutex_);
  char chunk[8192];
  size_t newline;
  while ((newline = buffer_.find('\n')) == std::string::npos && !at_end_) {
    const auto count = ReadSome(fd_.get(), chunk, sizeof chunk);
    if (!count) return std::unexpected(Failure("cannot read the file", path_, count.error()));
    if (*count == 0) at_end_ = true;
    buffer_.append(chunk, *count);
  }
  if (newline == std::string::npos && buffer_.empty()) return nlohmann::json::array({nullptr, true});
  std::string line = buffer_.substr(0, newline);
  buffer_.erase(0, newline == std::string::npos ? buffer_.size() : newline + 1);
  if (newline != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
  return nlohmann::json::array({DecodeUtf8(line), false});
}

}  // namespace quillmere::host
