/*
 * Formats log records as single UTC-stamped lines and appends them to one file whose size is
 * tracked in memory. Open creates the folder, opens the file and takes its current size from
 * fstat. Write adds each written byte to that count. Before a line that would carry a non-empty
 * file past kLogFileLimit, Write calls Rotate, which deletes the file and opens a fresh one.
 * Rotation is decided by the counted size_, never by re-reading the file's size on disk.
 */
#include "host/facilities/log_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <system_error>

#include "lib/base/system_error.h"

namespace quillmere::host {

std::string_view LevelWord(LogLevel level) {
  switch (level) {
    case LogLevel::kError:
      return "ERROR";
    case LogLevel::kWarn:
      return "WARN";
    case LogLevel::kInfo:
      return "INFO";
    case LogLevel::kDebug:
      return "DEBUG";
    case LogLevel::kTrace:
      return "TRACE";
  }
  // Reached only when `level` holds a value outside the five enumerators, for example an integer
  // cast to LogLevel; such records are labelled TRACE.
  return "TRACE";
}

std::string FormatLogLine(std::time_t time, LogLevel level, std::string_view target,
                          std::string_view message) {
  std::tm utc{};
  // gmtime_r converts to UTC and ignores the TZ setting, so the stamp is the same in every time
  // zone.
  gmtime_r(&time, &utc);
  char stamp[64];
  // tm_year counts from 1900 and tm_mon from 0, so time 0 prints as [1970-01-01][00:00:00].
  std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d]", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  std::string line(stamp);
  // The 16 spare bytes cover the brackets, the space, the newline and the longest level word: 1 +
  // 2 + 5 + 2 + 1 = 11.
  line.reserve(line.size() + target.size() + message.size() + 16);
  line += '[';
  line += target;
  line += "][";
  line += LevelWord(level);
  line += "] ";
  line += message;
  line += '\n';
  return line;
}

LogFile::~LogFile() {
  if (fd_ >= 0) close(fd_);
}

std::expected<void, std::string> LogFile::Open(const std::filesystem::path& path) {
  path_ = path;
  std::error_code error;
  std::filesystem::create_directories(path_.parent_path(), error);
  if (error) {
    return std::unexpected("cannot create the log folder (" + path_.parent_path().string() +
                           "): " + SystemErrorDetail(error.value()));
  }
  // A failed open is returned unchanged, and fd_ stays negative.
  if (auto opened = OpenForAppend(); !opened) return opened;
  struct stat status;
  if (fstat(fd_, &status) != 0) {
    return std::unexpected("cannot read the size of the log file (" + path_.string() +
                           "): " + SystemErrorDetail(errno));
  }
  size_ = static_cast<std::uint64_t>(status.st_size);
  // A file of 45,000 bytes is deleted at once and reopened empty, so size_ becomes 0.
  if (size_ >= kLogFileLimit) return Rotate();
  return {};
}

std::expected<void, std::string> LogFile::Write(std::string_view line) {
  if (fd_ < 0) return std::unexpected("the log file is not open");
  // The size_ != 0 test lets a line longer than the limit go whole into an empty file without
  // rotating again. For example, 39,990 + 20 > 40,000 rotates, while 39,990 + 10 = 40,000 is
  // appended.
  if (size_ != 0 && size_ + line.size() > kLogFileLimit) {
    if (auto rotated = Rotate(); !rotated) return rotated;
  }
  while (!line.empty()) {
    // write may take only part of the line, so the loop resends the rest; EINTR is retried without
    // counting any bytes.
    const ssize_t written = ::write(fd_, line.data(), line.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected("cannot write the log file (" + path_.string() +
                             "): " + SystemErrorDetail(errno));
    }
    // Only the bytes actually written are counted, so size_ follows the file even when a write
    // stops partway.
    size_ += static_cast<std::uint64_t>(written);
    line.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

std::expected<void, std::string> LogFile::OpenForAppend() {
  // O_CLOEXEC keeps the descriptor out of programs the process starts; O_APPEND puts every write
  // at the current end.
  fd_ = open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    return std::unexpected("cannot open the log file (" + path_.string() + "): " + SystemErrorDetail(errno));
  }
  return {};
}

std::expected<void, std::string> LogFile::Rotate() {
  // fd_ and size_ are reset first, so a failed reopen leaves Write answering "not open" instead of
  // writing through a closed descriptor.
  close(fd_);
  fd_ = -1;
  size_ = 0;
  // ENOENT counts as success: a file that is already gone only needs reopening.
  if (unlink(path_.c_str()) != 0 && errno != ENOENT) {
    const int unlink_error = errno;
    // Keep logging into the old file rather than losing records; it is
    // truncated below so the limit still holds.
    fd_ = open(path_.c_str(), O_WRONLY | O_APPEND | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ >= 0) return {};
    return std::unexpected("cannot delete the log file (" + path_.string() +
                           "): " + SystemErrorDetail(unlink_error));
  }
  return OpenForAppend();
}

}  // namespace quillmere::host
