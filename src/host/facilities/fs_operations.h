// The file-system reads that the page may be granted: existence, folder
// creation, folder listing, whole files and text lines. Free of GTK and GLib;
// the fs facility checks every path before it calls these. Each opens the
// resolved path without following any link (lib/base/path_walk.h), so a link
// that appears after the check fails the call instead of leading elsewhere.
#ifndef QUILLMERE_HOST_FACILITIES_FS_OPERATIONS_H_
#define QUILLMERE_HOST_FACILITIES_FS_OPERATIONS_H_

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host/facilities/resource_table.h"
#include "lib/base/unique_fd.h"

namespace quillmere::host {

/// One path argument: as the page sent it (named in every message) and where
/// it leads (ResolvePath; the one that is opened, and that was checked).
struct FsPath {
  std::string given;
  std::string resolved;
};

/// True when the resolved path names something that is not a link.
bool PathExistsNoFollow(const FsPath& path);

/// Creates the folder; with `recursive` its missing parents too, and an
/// existing folder is no error.
std::expected<void, std::string> MakeFolder(const FsPath& path, bool recursive);

/// The entries of the folder (without "." and ".."), each
/// {name, isDirectory, isFile, isSymlink}, links not followed.
std::expected<nlohmann::json, std::string> ReadFolder(const FsPath& path);

/// The whole content of the file. Anything but a regular file (a folder, a
/// named pipe, a socket, a device) is refused at the open, which never waits.
/// Once `stop` (when given) is true, the read ends early and fails with
/// ECANCELED's text.
std::expected<std::string, std::string> ReadWholeFile(const FsPath& path,
                                                      const std::atomic<bool>* stop = nullptr);

/// A text file read line by line, held by the page under a resource id.
/// Open refuses what ReadWholeFile refuses. Thread-safe.
class LineReader : public Resource {
 public:
  /// Once `stop` (when given) is true, Next fails with ECANCELED's text.
  static std::expected<std::shared_ptr<LineReader>, std::string> Open(
      const FsPath& path, std::shared_ptr<const std::atomic<bool>> stop = nullptr);

  /// [line, false] for the next line (without its "\n" or "\r\n"), then
  /// [null, true] once the file is exhausted. Takes time in proportion to
  /// the line, however long.
  std::expected<nlohmann::json, std::string> Next();

 private:
  LineReader(std::string path, UniqueFd fd, std::shared_ptr<const std::atomic<bool>> stop)
      : path_(std::move(path)), fd_(std::move(fd)), stop_(std::move(stop)) {}

  std::mutex mutex_;
  const std::string path_;
  UniqueFd fd_;
  const std::shared_ptr<const std::atomic<bool>> stop_;
  // buffer_[start_, end) is read and not yet answered; no line break lies
  // in buffer_[start_, searched_).
  std::string buffer_;
  std::size_t start_ = 0;
  std::size_t searched_ = 0;
  bool at_end_ = false;
};

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_FACILITIES_FS_OPERATIONS_H_
