/*
 * Implements ArchiveFile over an open descriptor. ArchiveFileOn wraps the descriptor in a
 * DescriptorFile that owns it through UniqueFd and sends positioned writes to the WriteAt helper
 * and cuts to ftruncate.
 */
#include "lib/package/archive_file.h"

#include <errno.h>
#include <unistd.h>

#include "lib/package/file_system.h"

namespace quillmere {

namespace {

class DescriptorFile final : public ArchiveFile {
 public:
  explicit DescriptorFile(UniqueFd fd) : fd_(std::move(fd)) {}

  std::expected<void, WriteFailure> WriteAt(std::uint64_t offset, std::string_view bytes) override {
    std::uint64_t written = 0;
    // `written` holds how far the helper got before it stopped; it is passed on with the errno.
    if (auto put = quillmere::WriteAt(fd_.get(), offset, bytes, &written); !put) {
      return std::unexpected(WriteFailure{put.error(), written});
    }
    return {};
  }

  std::expected<void, int> Truncate(std::uint64_t length) override {
    int result;
    // A cut interrupted by a signal is retried; any other failure returns its errno.
    do {
      result = ::ftruncate(fd_.get(), static_cast<off_t>(length));
    } while (result != 0 && errno == EINTR);
    if (result != 0) return std::unexpected(errno);
    return {};
  }

 private:
  UniqueFd fd_;
};

}  // namespace

std::unique_ptr<ArchiveFile> ArchiveFileOn(UniqueFd fd) {
  return std::make_unique<DescriptorFile>(std::move(fd));
}

}  // namespace quillmere
