#include "host/facilities/fs_operations.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "lib/git/system_error.h"
#include "lib/git/unicode_text.h"

namespace quillmere::host {
namespace {


std::string Failure(std::string_view what, const std::string& path, int error_number) {
  return std::string(what) + " (" + path + "): " + SystemErrorDetail(error_number);
}

// Reads up to `size` bytes, retrying interrupted reads; 0 at end of file.
ssize_t ReadSome(int fd, char* data, size_t size) {
  ssize_t count;
  do {
    count = ::read(fd, data, size);
  } while (count < 0 && errno == EINTR);
  return count;
}

}  // namespace

std::string NormalizeFsPath(std::string_view path) {
  if (path.empty()) return {};
  std::string normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

bool PathExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

std::expected<void, std::string> MakeFolder(const std::string& path, bool recursive) {
  if (recursive) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error) return std::unexpected(Failure("cannot create the folder", path, error.value()));
    return {};
  }
  if (mkdir(path.c_str(), 0777) != 0)
    return std::unexpected(Failure("cannot create the folder", path, errno));
  return {};
}

std::expected<nlohmann::json, std::string> ReadFolder(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Failure("cannot read the folder", path, errno));
  DIR* folder = fdopendir(fd);
  if (folder == nullptr) {
    const int error_number = errno;
    close(fd);
    return std::unexpected(Failure("cannot read the folder", path, error_number));
  }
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
  if (error_number != 0) return std::unexpected(Failure("cannot read the folder", path, error_number));
  return entries;
}

std::expected<std::string, std::string> ReadWholeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Failure("cannot open the file", path, errno));
  std::string content;
  char buffer[65536];
  while (true) {
    const ssize_t count = ReadSome(fd, buffer, sizeof buffer);
    if (count == 0) break;
    if (count < 0) {
      const int error_number = errno;
      close(fd);
      return std::unexpected(Failure("cannot read the file", path, error_number));
    }
    content.append(buffer, static_cast<size_t>(count));
  }
  close(fd);
  return content;
}

std::expected<std::shared_ptr<LineReader>, std::string> LineReader::Open(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(Failure("cannot open the file", path, errno));
  return std::shared_ptr<LineReader>(new LineReader(path, fd));
}

LineReader::~LineReader() { close(fd_); }

std::expected<nlohmann::json, std::string> LineReader::Next() {
  std::lock_guard lock(mutex_);
  char chunk[8192];
  size_t newline;
  while ((newline = buffer_.find('\n')) == std::string::npos && !at_end_) {
    const ssize_t count = ReadSome(fd_, chunk, sizeof chunk);
    if (count < 0) return std::unexpected(Failure("cannot read the file", path_, errno));
    if (count == 0) at_end_ = true;
    buffer_.append(chunk, static_cast<size_t>(count));
  }
  if (newline == std::string::npos && buffer_.empty()) return nlohmann::json::array({nullptr, true});
  std::string line = buffer_.substr(0, newline);
  buffer_.erase(0, newline == std::string::npos ? buffer_.size() : newline + 1);
  if (newline != std::string::npos && !line.empty() && line.back() == '\r') line.pop_back();
  return nlohmann::json::array({DecodeUtf8(line), false});
}

}  // namespace quillmere::host
