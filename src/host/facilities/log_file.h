// The log file: one line per record, kept under a size limit by deleting the
// file and starting afresh (no older file is kept). Free of GTK and GLib.
#ifndef QUILLMERE_HOST_FACILITIES_LOG_FILE_H_
#define QUILLMERE_HOST_FACILITIES_LOG_FILE_H_

#include <cstdint>
#include <ctime>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "host/log.h"

namespace quillmere::host {

/// The size in bytes that the log file never outgrows (a single longer line apart).
inline constexpr std::uint64_t kLogFileLimit = 40'000;

/// "ERROR", "WARN", "INFO", "DEBUG" or "TRACE".
std::string_view LevelWord(LogLevel level);

/// One record as its line: "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message\n",
/// the time in UTC whatever the local time zone.
std::string FormatLogLine(std::time_t time, LogLevel level, std::string_view target,
                          std::string_view message);

/// An open log file. Not thread-safe: the logging facility serialises writers.
class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  /// Creates the folder of `path` when missing, opens the file for appending
  /// (created when missing) and rotates it at once when it already holds
  /// `kLogFileLimit` bytes or more. Fails naming the folder or file and the reason.
  std::expected<void, std::string> Open(const std::filesystem::path& path);

  /// Writes `line` as one piece. When the file is not empty and the line would
  /// carry it past `kLogFileLimit`, the file is deleted and started afresh
  /// first; a line longer than the limit still goes whole into the fresh file.
  std::expected<void, std::string> Write(std::string_view line);

  /// The size of the file as counted since it was opened or last rotated.
  std::uint64_t size() const { return size_; }

 private:
  std::expected<void, std::string> OpenForAppend();
  std::expected<void, std::string> Rotate();

  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_FACILITIES_LOG_FILE_H_
