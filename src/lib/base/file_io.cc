#include "lib/base/file_io.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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

std::expected<std::string, int> ReadToEndInChunks(int fd, std::size_t expected_size, const std::atomic<bool>* stop) {
  constexpr std::size_t kChunk = 65536;
  std::string content;
  // One byte more than expected, for the read that finds the end. Reserved,
  // not filled: memory is taken only as the bytes come.
  content.reserve(expected_size + 1);
  std::size_t length = 0;
  for (;;) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return std::unexpected(ECANCELED);
    if (length == content.size()) {
      // Within the reservation first; past it, the string's own growth keeps
      // the whole read linear.
      const std::size_t room = content.capacity() - length;
      content.resize(length + (room > 0 ? std::min(room, kChunk) : kChunk));
    }
    const auto count = ReadSome(fd, content.data() + length, content.size() - length);
    if (!count) return std::unexpected(count.error());
    if (*count == 0) break;
    length += *count;
  }
  content.resize(length);
  return content;
}

bool PathExists(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return false;
  struct stat info;
  return ::stat(std::string(path).c_str(), &info) == 0;
}

}  // namespace quillmere
