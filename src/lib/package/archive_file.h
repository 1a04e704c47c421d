// Where the ZIP writer puts its bytes: positioned writes and a cut, behind an
// interface so that tests can make the writes fail where they choose.
#ifndef QUILLMERE_LIB_PACKAGE_ARCHIVE_FILE_H_
#define QUILLMERE_LIB_PACKAGE_ARCHIVE_FILE_H_

#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>

#include "lib/base/unique_fd.h"

namespace quillmere {

/// A write that stopped: the errno, and how many of the bytes went out before
/// it (on a full disk, where the room ended).
struct WriteFailure {
  int error = 0;
  std::uint64_t written = 0;
};

/// The archive file as the ZIP writer uses it. Errors are errno values.
class ArchiveFile {
 public:
  virtual ~ArchiveFile() = default;
  /// Writes all of `bytes` at `offset`. On failure the first
  /// `WriteFailure::written` of them are written.
  virtual std::expected<void, WriteFailure> WriteAt(std::uint64_t offset,
                                                    std::string_view bytes) = 0;
  /// Cuts the file to `length` bytes (or extends it with zeros).
  virtual std::expected<void, int> Truncate(std::uint64_t length) = 0;
};

/// The archive file on `fd`, open for writing; it closes `fd` when destroyed.
std::unique_ptr<ArchiveFile> ArchiveFileOn(UniqueFd fd);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_PACKAGE_ARCHIVE_FILE_H_
