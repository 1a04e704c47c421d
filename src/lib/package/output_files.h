// The two files that a change package writes: the archive at the path that
// the user gave, and "manifest.txt" in that path's folder. The user's path is
// followed through its links, as the user gave it; the manifest's path is
// derived, not given, so a link named manifest.txt is never followed. Neither
// file lands in or below the repository's Git directory, by whatever spelling
// or link leads there, and the manifest never replaces the archive. Each open
// judges the folder it writes into by that folder's open handle, so a tree
// that changed since the call began is judged as it stands then.
#ifndef QUILLMERE_LIB_PACKAGE_OUTPUT_FILES_H_
#define QUILLMERE_LIB_PACKAGE_OUTPUT_FILES_H_

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/unique_fd.h"
#include "lib/package/file_system.h"

namespace quillmere {

/// Folders that no output may land in or below, and files that no output
/// may replace. They are known by their identity, so that every spelling of
/// their paths counts: links, "..", a bind mount of the folder itself.
class GuardedFolder {
 public:
  /// Guards what each of `paths` names (links followed): a folder with all
  /// below it, anything else itself. "" or a path that names nothing guards
  /// nothing.
  explicit GuardedFolder(const std::vector<std::string>& paths);

  /// Whether the open folder `folder` is a guarded one or lies below one,
  /// judged by the folders that ".." leads to from it, up to the root (a
  /// parent that cannot be opened ends the walk).
  bool Holds(int folder) const;

  /// Holds for the folder that `path` leads to (ResolvePath), or while that
  /// is missing for the nearest folder above it that exists: a folder made
  /// there would lie below that one.
  bool HoldsPath(const std::string& path) const;

  /// Whether the file open on `fd` is one of the guarded.
  bool IsGuardedFile(int fd) const;

 private:
  std::vector<FileId> ids_;
};

/// Whether the archive at `output`, or manifest.txt beside it (in the
/// folder of `output` as written), would land in or below `guarded`, or the
/// archive would replace a guarded file. For
/// the refusal before anything is written; the opens judge again.
bool OutputsLandIn(const GuardedFolder& guarded, const std::string& output);

/// Whether the archive at `output` and the manifest at `manifest` would be
/// one file: the archive named manifest.txt, the same place once every link
/// is followed (a link to nothing yet leads where opening it would create
/// the file), the same name in one folder reached by two spellings, or the
/// same existing file.
bool IsManifestPlace(const std::string& output, const std::string& manifest);

/// Why an output was not opened.
struct OutputError {
  enum class Kind {
    kSystem,   // `error` holds the errno
    kGuarded,  // the file would land in or below the guarded folder
    kArchive,  // the manifest's name leads to the archive itself
  };
  Kind kind = Kind::kSystem;
  int error = 0;
};

/// Creates the archive at `output` for writing, or truncates the regular
/// file there, with the refusals of CreateForWriting. Every link of `output`
/// is followed, its last component's included; the place it leads to is
/// then opened without following any link (a link put there meanwhile fails
/// with ELOOP). A trailing "/" keeps `output` a folder's name. Refused,
/// untouched, when the folder it lands in is held by `guarded` or the file
/// there is a guarded one.
std::expected<UniqueFd, OutputError> CreateArchive(const std::string& output,
                                                   const GuardedFolder& guarded);

/// Creates manifest.txt in `folder` ("" for the working folder) for writing,
/// or truncates the regular file there, with the refusals of
/// CreateForWriting. The links of `folder` are followed, a link named
/// manifest.txt never (ELOOP). Refused, untouched: when `folder` is held by
/// `guarded`, and when the file opened there is `archive`.
std::expected<UniqueFd, OutputError> CreateManifest(const std::string& folder,
                                                    const GuardedFolder& guarded, FileId archive);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_PACKAGE_OUTPUT_FILES_H_
