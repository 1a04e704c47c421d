#include "lib/base/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {

std::expected<UniqueFd, int> OpenAt(int folder, const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(folder, path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

std::expected<std::size_t, int> ReadSome(int fd, char* data, std::size_t size) {
  ssize_t count;
  do {
    count = ::read(fd, data, size);
  } while (count < 0 && errno == EINTR);
  if (count < 0) return std::unexpected(errno);
  return static_cast<std::size_t>(count);
}

std::expected<std::string, int> ReadToEndInChunks(int fd) {
  std::string content;
  char chunk[65536];
  for (;;) {
    const auto count = ReadSome(fd, chunk, sizeof chunk);
    if (!count) return std::unexpected(count.error());
    if (*count == 0) return content;
    content.append(chunk, *count);
  }
}

bool PathExists(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return false;
  struct stat info;
  return ::stat(std::string(path).c_str(), &info) == 0;
}

}  // namespace quillmere
