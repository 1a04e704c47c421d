#include "lib/package/file_system.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <system_error>

#include "lib/base/file_io.h"

namespace quillmere {

namespace {

// The system would read such a path only up to the NUL: another path.
bool HasNul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

std::optional<FileId> RegularFileId(const std::string& path) {
  struct stat info;
  if (HasNul(path) || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileId{.device = info.st_dev, .inode = info.st_ino};
}

std::expected<FileId, int> OpenFileId(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return std::unexpected(errno);
  return FileId{.device = info.st_dev, .inode = info.st_ino};
}

std::expected<void, int> CreateFolderChain(const std::string& path) {
  if (HasNul(path)) return std::unexpected(EINVAL);
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return std::unexpected(error.value());
  return {};
}

namespace {

// Why an object that is not a regular file cannot take a file's bytes.
int NotRegularError(mode_t mode) {
  if (S_ISDIR(mode)) return EISDIR;
  if (S_ISFIFO(mode) || S_ISSOCK(mode)) return ESPIPE;
  return ENOTSUP;
}

// Opens for writing without truncation until the open handle shows a regular
// file. A device is not even opened: opening one can act on it. A folder is
// left to the open, which names it.
std::expected<UniqueFd, int> OpenForWriting(int folder, const std::string& name, int flags) {
  if (HasNul(name)) return std::unexpected(EINVAL);
  struct stat info;
  const int stat_flags = (flags & O_NOFOLLOW) != 0 ? AT_SYMLINK_NOFOLLOW : 0;
  if (::fstatat(folder, name.c_str(), &info, stat_flags) == 0) {
    if (S_ISLNK(info.st_mode)) return std::unexpected(ELOOP);
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
      return std::unexpected(NotRegularError(info.st_mode));
    }
  }
  // Without blocking, so that a named pipe put there meanwhile holds nothing
  // up.
  auto file =
      OpenAt(folder, name.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | flags, 0666);
  if (!file) return file;
  if (::fstat(file->get(), &info) != 0) return std::unexpected(errno);
  if (!S_ISREG(info.st_mode)) return std::unexpected(NotRegularError(info.st_mode));
  return file;
}

}  // namespace

std::expected<UniqueFd, int> CreateForWriting(const std::string& path) {
  auto file = OpenForWriting(AT_FDCWD, path, 0);
  if (!file) return file;
  if (auto truncated = TruncateFile(file->get()); !truncated) {
    return std::unexpected(truncated.error());
  }
  return file;
}

std::expected<UniqueFd, int> OpenForWritingNoFollow(int folder, const std::string& name) {
  return OpenForWriting(folder, name, O_NOFOLLOW);
}

std::expected<void, int> TruncateFile(int fd) {
  int result;
  do {
    result = ::ftruncate(fd, 0);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return std::unexpected(errno);
  return {};
}

bool IsSymbolicLink(const std::string& path) {
  struct stat info;
  return !HasNul(path) && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::expected<std::string_view, int> ReadToEndBySize(int fd, ByteBuffer& buffer) {
  // Storage kept from the previous file mostly holds the next one whole: the
  // read goes there first, and the metadata is asked for the size only when
  // it fills. Then the buffer is sized from it (one byte more, so that the read
  // that finds the end needs no further growth) and filled without zeroing
  // first: a large file costs its own size once. A file that grows meanwhile
  // is followed to its end.
  size_t capacity = buffer.capacity();
  size_t length = 0;
  bool sized = false;
  for (;;) {
    if (!buffer.Grow(capacity, length)) return std::unexpected(ENOMEM);
    capacity = buffer.capacity();
    while (length < capacity) {
      const auto got = ReadSome(fd, buffer.data() + length, capacity - length);
      if (!got) return std::unexpected(got.error());
      if (*got == 0) return std::string_view(buffer.data(), length);
      length += *got;
    }
    const size_t grown = length < 65536 ? 65536 : length * 2;
    if (sized) {
      capacity = grown;
      continue;
    }
    sized = true;
    struct stat info;
    if (::fstat(fd, &info) != 0) return std::unexpected(errno);
    const size_t size = info.st_size > 0 ? static_cast<size_t>(info.st_size) : 0;
    capacity = size >= length ? size + 1 : grown;
  }
}

std::expected<void, int> WriteAt(int fd, std::uint64_t offset, std::string_view bytes,
                                 std::uint64_t* written) {
  if (written != nullptr) *written = 0;
  while (!bytes.empty()) {
    const ssize_t put = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (put < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.remove_prefix(static_cast<size_t>(put));
    offset += static_cast<std::uint64_t>(put);
    if (written != nullptr) *written += static_cast<std::uint64_t>(put);
  }
  return {};
}

std::optional<std::string> ParentOf(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path.empty() || path == "/") return std::nullopt;
  const size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::string();
  std::string_view parent = path.substr(0, slash);
  while (parent.size() > 1 && parent.back() == '/') parent.remove_suffix(1);
  return std::string(parent.empty() ? "/" : parent);
}

std::string JoinPath(std::string_view base, std::string_view relative) {
  std::string joined(base);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined += relative;
  return joined;
}

}  // namespace quillmere
