// The file-system reads that the page may be granted: existence, folder
// creation, folder listing, whole files and text lines. Free of GTK and GLib;
// the fs facility checks every path before it calls these.
#ifndef QUILLMERE_HOST_FACILITIES_FS_OPERATIONS_H_
#define QUILLMERE_HOST_FACILITIES_FS_OPERATIONS_H_

#include <expected>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "host/facilities/resource_table.h"

namespace quillmere::host {

/// `path` with "." and ".." components resolved lexically, repeated and
/// trailing separators removed ("/a/b/../c/" -> "/a/c"), so that the path that
/// is checked is the path that is opened.
std::string NormalizeFsPath(std::string_view path);

/// True when `path` names something (symbolic links followed).
bool PathExists(const std::string& path);

/// Creates the folder `path`; with `recursive` its missing parents too, and an
/// existing folder is no error.
std::expected<void, std::string> MakeFolder(const std::string& path, bool recursive);

/// The entries of folder `path` (without "." and ".."), each
/// {name, isDirectory, isFile, isSymlink}, links not followed.
std::expected<nlohmann::json, std::string> ReadFolder(const std::string& path);

/// The whole content of the file `path`.
std::expected<std::string, std::string> ReadWholeFile(const std::string& path);

/// A text file read line by line, held by the page under a resource id.
/// Thread-safe.
class LineReader : public Resource {
 public:
  static std::expected<std::shared_ptr<LineReader>, std::string> Open(const std::string& path);
  ~LineReader() override;

  /// [line, false] for the next line (without its "\n" or "\r\n"), then
  /// [null, true] once the file is exhausted.
  std::expected<nlohmann::json, std::string> Next();

 private:
  LineReader(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

  std::mutex mutex_;
  const std::string path_;
  int fd_;
  std::string buffer_;
  bool at_end_ = false;
};

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_FACILITIES_FS_OPERATIONS_H_
