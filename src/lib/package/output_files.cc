/*
 * Opens the archive and the manifest so that neither lands in or below a guarded folder, neither
 * replaces a guarded file, and the manifest never opens the archive. GuardedFolder keeps the
 * device and inode of each guarded path and judges an open folder by walking its ".." chain.
 * OutputsLandIn and IsManifestPlace judge paths before anything is written. CreateArchive and
 * CreateManifest then judge again by the handles they open, and they check identity before
 * truncating, so a refused file keeps its bytes.
 */
#include "lib/package/output_files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "lib/base/file_io.h"
#include "lib/base/path_walk.h"

namespace quillmere {

namespace {

constexpr char kManifestName[] = "manifest.txt";

// The system would read such a path only up to the NUL: another path.
bool HasNul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// The identity of what `path` names, links followed.
std::optional<FileId> ObjectId(const std::string& path) {
  struct stat info;
  // Empty or NUL-bearing paths, and paths that name nothing, give no identity, so the constructor
  // drops them and they guard nothing.
  if (path.empty() || HasNul(path) || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{.device = info.st_dev, .inode = info.st_ino};
}

// The identity of the folder at `path`, links followed.
std::optional<FileId> FolderId(const std::string& path) {
  struct stat info;
  // Unlike ObjectId, "" means the working folder here, and only a folder gives an identity.
  if (HasNul(path) || ::stat(path.empty() ? "." : path.c_str(), &info) != 0 ||
      !S_ISDIR(info.st_mode)) {
    return std::nullopt;
  }
  return FileId{.device = info.st_dev, .inode = info.st_ino};
}

// The last component of `path`, trailing slashes aside.
std::string_view LastName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Example: "out/manifest.txt/" loses its slash and gives "manifest.txt"; "p.zip" has no slash
  // and comes back whole.
  if (const size_t slash = path.rfind('/'); slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
  }
  return path;
}

// Where the archive at `output` lands: every link followed, the last one's
// included. A trailing "/" stays, so that the open still refuses a folder's
// name as the system does.
std::expected<std::string, int> ArchivePlace(const std::string& output) {
  if (output.empty()) return std::unexpected(ENOENT);
  if (HasNul(output)) return std::unexpected(EINVAL);
  auto place = ResolvePath(output);
  // The slash is put back so that the later open fails on a folder's name, as "out/new/" gives
  // EISDIR, rather than creating a file; the root already ends in one.
  if (place && output.ends_with('/') && *place != "/") *place += '/';
  return place;
}

std::unexpected<OutputError> SystemError(int error) {
  return std::unexpected(OutputError{.kind = OutputError::Kind::kSystem, .error = error});
}

std::unexpected<OutputError> Refused(OutputError::Kind kind) {
  return std::unexpected(OutputError{.kind = kind});
}

}  // namespace

GuardedFolder::GuardedFolder(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    if (const std::optional<FileId> id = ObjectId(path)) ids_.push_back(*id);
  }
}

bool GuardedFolder::IsGuardedFile(int fd) const {
  const std::expected<FileId, int> id = OpenFileId(fd);
  return id && std::find(ids_.begin(), ids_.end(), *id) != ids_.end();
}

bool GuardedFolder::Holds(int folder) const {
  if (ids_.empty()) return false;
  std::expected<FileId, int> id = OpenFileId(folder);
  // Keeps the latest parent open because `at` refers to it for the next ".." open; moving a new
  // parent in closes the old one only after that open has used it.
  UniqueFd parent_held;
  int at = folder;
  while (id) {
    if (std::find(ids_.begin(), ids_.end(), *id) != ids_.end()) return true;
    auto parent = OpenAt(at, "..", O_PATH | O_DIRECTORY);
    // A parent that cannot be opened ends the walk as not held.
    if (!parent) return false;
    const std::expected<FileId, int> parent_id = OpenFileId(parent->get());
    if (!parent_id || *parent_id == *id) return false;  // the root is its own parent
    parent_held = std::move(*parent);
    at = parent_held.get();
    id = parent_id;
  }
  return false;
}

bool GuardedFolder::HoldsPath(const std::string& path) const {
  if (ids_.empty() || HasNul(path)) return false;
  const std::expected<std::string, int> place = ResolvePath(path.empty() ? "." : path);
  if (!place) return false;
  // Walks up while the place is missing: for "git/new/deeper" neither "deeper" nor "new" opens
  // (ENOENT), so "git" decides. Any other open error, or running out of parents, answers not held.
  for (std::optional<std::string> at = *place; at; at = ParentOf(*at)) {
    auto folder = OpenAt(AT_FDCWD, at->c_str(), O_PATH | O_DIRECTORY);
    if (folder) return Holds(folder->get());
    if (folder.error() != ENOENT && folder.error() != ENOTDIR) return false;
  }
  return false;
}

bool OutputsLandIn(const GuardedFolder& guarded, const std::string& output) {
  // The manifest's folder is also the chain of folders made for the output.
  const std::optional<std::string> folder = ParentOf(output);
  // Taken from `output` as written, not resolved: a link as the last component moves only the
  // archive, not the manifest.
  if (folder && guarded.HoldsPath(*folder)) return true;
  const std::expected<std::string, int> place = ArchivePlace(output);
  if (!place) return false;
  const std::optional<std::string> archive_folder = ParentOf(*place);
  if (archive_folder && guarded.HoldsPath(*archive_folder)) return true;
  // O_NOFOLLOW opens a final link itself rather than its target.
  auto existing = OpenAt(AT_FDCWD, place->c_str(), O_PATH | O_NOFOLLOW);
  return existing && guarded.IsGuardedFile(existing->get());
}

bool IsManifestPlace(const std::string& output, const std::string& manifest) {
  // A last component of manifest.txt conflicts whatever folder it is in, even before anything
  // exists there.
  if (LastName(output) == kManifestName) return true;
  const std::expected<std::string, int> output_place = ResolvePath(output);
  const std::expected<std::string, int> manifest_place = ResolvePath(manifest);
  if (output_place && manifest_place) {
    if (*output_place == *manifest_place) return true;
    // One folder by two spellings that no text shows (a bind mount).
    const std::optional<std::string> output_folder = ParentOf(*output_place);
    const std::optional<std::string> manifest_folder = ParentOf(*manifest_place);
    if (output_folder && manifest_folder && LastName(*output_place) == LastName(*manifest_place)) {
      const std::optional<FileId> id = FolderId(*output_folder);
      if (id && id == FolderId(*manifest_folder)) return true;
    }
  }
  // Last, the same existing regular file by identity, which catches two hard links such as
  // archive/p.zip and archive/manifest.txt.
  const std::optional<FileId> output_id = RegularFileId(output);
  return output_id && output_id == RegularFileId(manifest);
}

std::expected<UniqueFd, OutputError> CreateArchive(const std::string& output,
                                                   const GuardedFolder& guarded) {
  const std::expected<std::string, int> place = ArchivePlace(output);
  if (!place) return SystemError(place.error());
  auto parent = OpenParentNoFollow(*place);
  if (!parent) return SystemError(parent.error());
  // Judged by the parent's open handle rather than its path, so the folder checked is the one
  // written into.
  if (guarded.Holds(parent->folder.get())) return Refused(OutputError::Kind::kGuarded);
  // The slash goes with the name so that the open refuses a folder's name: "out/new/" fails with
  // EISDIR and creates nothing.
  const std::string name = place->ends_with('/') ? parent->name + "/" : parent->name;
  auto file = OpenForWritingNoFollow(parent->folder.get(), name);
  if (!file) return SystemError(file.error());
  // Checked before TruncateFile, so a guarded file that was opened is refused with its bytes
  // intact.
  if (guarded.IsGuardedFile(file->get())) return Refused(OutputError::Kind::kGuarded);
  if (auto truncated = TruncateFile(file->get()); !truncated) return SystemError(truncated.error());
  return std::move(*file);
}

std::expected<UniqueFd, OutputError> CreateManifest(const std::string& folder,
                                                    const GuardedFolder& guarded, FileId archive) {
  if (HasNul(folder)) return SystemError(EINVAL);
  // The links of `folder` are followed here, unlike a link named manifest.txt.
  auto opened = OpenAt(AT_FDCWD, folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY);
  if (!opened) return SystemError(opened.error());
  if (guarded.Holds(opened->get())) return Refused(OutputError::Kind::kGuarded);
  auto file = OpenForWritingNoFollow(opened->get(), kManifestName);
  if (!file) return SystemError(file.error());
  // Before truncation: by another spelling of its folder, the name may lead
  // to the archive just written.
  const std::expected<FileId, int> id = OpenFileId(file->get());
  if (!id) return SystemError(id.error());
  // A hard link named manifest.txt beside the archive matches too, and is refused rather than
  // emptied.
  if (*id == archive) return Refused(OutputError::Kind::kArchive);
  if (auto truncated = TruncateFile(file->get()); !truncated) return SystemError(truncated.error());
  return std::move(*file);
}

}  // namespace quillmere
