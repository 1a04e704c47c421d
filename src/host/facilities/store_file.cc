/*
 * Reads, parses, serialises and atomically replaces the JSON file behind a store, and clears its
 * leftover temporary files. A read yields an empty object for anything other than a regular file
 * holding a JSON object that ParseBoundedJson accepts. A write goes to an mkostemp temporary
 * beside the file, named after the file plus a dot and six characters. That temporary is flushed
 * to disk and renamed over the file. RemoveStaleTemporaryFiles recognises exactly that name shape
 * and deletes such files older than a given time.
 */
#include "host/facilities/store_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <system_error>
#include <utility>

#include "lib/base/bounded_json.h"
#include "lib/base/file_io.h"
#include "lib/base/system_error.h"
#include "lib/base/unique_fd.h"

namespace quillmere::host {
namespace {

// mkostemp's template: the file's name, a dot and six letters or digits.
constexpr std::string_view kTemporarySuffix = ".XXXXXX";

// Matches the file name, a dot and exactly six ASCII letters or digits. For ".settings.dat", the
// name ".settings.dat.Ab9xYz" matches, while ".settings.dat.Ab9xY" (five characters) and
// ".settings.dat.Ab-xYz" ('-') do not.
bool IsTemporaryName(std::string_view name, std::string_view file_name) {
  // The length is checked first, so the index just past `file_name` is always in range.
  if (name.size() != file_name.size() + kTemporarySuffix.size() || !name.starts_with(file_name) ||
      name[file_name.size()] != '.') {
    return false;
  }
  for (const char c : name.substr(file_name.size() + 1)) {
    const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter_or_digit) return false;
  }
  return true;
}

// The process's file-creation mask, read without changing it (umask() would
// briefly change it for every thread).
mode_t CreationMask() {
  // Parsed once per process from the octal Umask line, so "Umask:\t0022" gives 022. If the line is
  // absent, 022 is assumed.
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return static_cast<mode_t>(022);
  }();
  return mask;
}

std::string CannotWrite(const std::filesystem::path& path, int error_number) {
  return "cannot write the store file (" + path.string() + "): " + SystemErrorDetail(error_number);
}

}  // namespace

// A parse failure or a non-object top level gives an empty object, so a damaged file opens as an
// empty store.
nlohmann::json ParseStoreText(std::string_view text) {
  auto value = ParseBoundedJson(text);
  if (!value || !value->is_object()) return nlohmann::json::object();
  // Moved, never copied: a copy would walk the whole tree once more.
  return std::move(*value);
}

nlohmann::json ReadStoreFile(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a named pipe waits for a writer; what was
  // opened is then judged by its handle, so only a regular file is read.
  const auto fd = OpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK);
  struct stat status;
  if (!fd || fstat(fd->get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return nlohmann::json::object();
  }
  const auto content = ReadToEndInChunks(fd->get());
  if (!content) return nlohmann::json::object();
  return ParseStoreText(*content);
}

std::string StoreText(const nlohmann::json& store) {
  // Otherwise indented by two spaces, with non-ASCII text kept as UTF-8 and invalid UTF-8 replaced
  // instead of throwing.
  if (store.empty()) return "{}";
  return store.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace);
}

std::expected<void, std::string> ReplaceFileAtomically(const std::filesystem::path& path,
                                                       std::string_view content) {
  const std::filesystem::path folder = path.parent_path();
  std::error_code error;
  // An empty parent means the current folder, which needs no creating.
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  if (error) {
    return std::unexpected("cannot create the store folder (" + folder.string() +
                           "): " + SystemErrorDetail(error.value()));
  }
  // Placed in the same folder as the target, so the final rename stays on one filesystem.
  std::string temporary = path.string() + std::string(kTemporarySuffix);
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(CannotWrite(path, errno));
  // On any later failure, closes and removes the temporary file so that nothing is left behind.
  auto fail = [&](int error_number) {
    close(fd);
    unlink(temporary.c_str());
    return std::unexpected(CannotWrite(path, error_number));
  };
  // mkostemp makes the file 0600; a settings file is as readable as any other.
  if (fchmod(fd, 0666 & ~CreationMask()) != 0) return fail(errno);
  // Loops because write may take only part of the content, and retries when a signal interrupts
  // it.
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    content.remove_prefix(static_cast<size_t>(written));
  }
  // The data reaches the disk before the rename, so the file is never replaced by a partly written
  // one.
  if (fsync(fd) != 0) return fail(errno);
  // The descriptor is released by this close even when it fails, so only the temporary file still
  // needs removing.
  if (close(fd) != 0) {
    const int close_error = errno;
    unlink(temporary.c_str());
    return std::unexpected(CannotWrite(path, close_error));
  }
  // rename replaces the old file in one step, so readers see either the old content or the new.
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    const int rename_error = errno;
    unlink(temporary.c_str());
    return std::unexpected(CannotWrite(path, rename_error));
  }
  // Make the rename itself durable; a failure here loses nothing already written.
  const int folder_fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    fsync(folder_fd);
    close(folder_fd);
  }
  return {};
}

void RemoveStaleTemporaryFiles(const std::filesystem::path& path,
                               std::chrono::system_clock::time_point before) {
  const std::filesystem::path folder = path.parent_path();
  DIR* listing = opendir(folder.empty() ? "." : folder.c_str());
  // A folder that cannot be listed, for example one not yet created, is left alone.
  if (listing == nullptr) return;
  const std::string file_name = path.filename().string();
  while (const dirent* entry = readdir(listing)) {
    if (!IsTemporaryName(entry->d_name, file_name)) continue;
    struct stat status;
    // Not following links and requiring a regular file keeps folders and links with a matching
    // name.
    if (fstatat(dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode)) {
      continue;
    }
    // The modification time is converted to a system_clock time point so it can be compared with
    // `before`.
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
    if (changed < before) unlinkat(dirfd(listing), entry->d_name, 0);
  }
  closedir(listing);
}

}  // namespace quillmere::host
