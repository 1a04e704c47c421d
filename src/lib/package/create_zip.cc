#include "lib/package/create_zip.h"

#include <errno.h>

#include <chrono>

#include "lib/base/file_io.h"
#include "lib/base/system_error.h"
#include "lib/base/unicode_text.h"
#include "lib/git/clean_path.h"
#include "lib/git/commit_questions.h"
#include "lib/git/queries.h"
#include "lib/package/archive_texts.h"
#include "lib/package/exclusion.h"
#include "lib/package/file_system.h"
#include "lib/package/lower_case.h"
#include "lib/package/output_files.h"
#include "lib/package/read_ahead.h"
#include "lib/package/source_folder.h"
#include "lib/package/zip_writer.h"

namespace quillmere {

namespace {

std::string WithSubject(std::string_view label, std::string_view subject, std::string_view detail) {
  std::string text(label);
  text += " (";
  text += subject;
  text += "): ";
  text += detail;
  return text;
}

// Packs one changed file, read whole and made ready as `data`.
std::expected<void, std::string> PackFile(ZipWriter& writer, const EntrySettings& settings,
                                          const DeflatedData& data, const ChangedPath& path) {
  const std::string entry_name = to_entry_name(path.name);
  // A name that is not UTF-8 is shown as the lists show it.
  if (auto started = writer.StartEntry(entry_name, settings); !started) {
    return std::unexpected(
        WithSubject("ZIP内ファイル作成失敗", DecodeUtf8(entry_name), started.error()));
  }
  if (auto written = writer.WriteDeflated(data); !written) {
    return std::unexpected(
        WithSubject("ZIP内データ書込失敗", DecodeUtf8(entry_name), written.error()));
  }
  return {};
}

std::unexpected<std::string> OpenError(const ChangedPath& path, int error) {
  const bool refused = error == EACCES || error == EPERM;
  return std::unexpected(
      WithSubject(refused ? "アクセスが拒否されました。ファイルが他で開かれている可能性があります"
                          : "ファイルを開けませんでした",
                  path.printed, SystemErrorDetail(error)));
}

// Why an output is refused that would land in Git's folder.
constexpr char kInGitDir[] = "the path leads into the repository's Git directory";

std::unexpected<std::string> ArchiveError(const std::string& output, std::string_view detail) {
  return std::unexpected(WithSubject("ZIPファイルの作成に失敗しました", output, detail));
}

std::unexpected<std::string> ManifestError(std::string_view detail) {
  return std::unexpected("manifest.txtの書き込みに失敗しました: " + std::string(detail));
}

}  // namespace

std::expected<void, std::string> create_zip(std::string_view git_path, std::string_view repo_path,
                                            std::uint32_t offset, std::string_view output_path,
                                            const std::vector<std::string>& exclude_patterns) {
  const std::string git = clean_path(git_path);
  const std::string repo = clean_path(repo_path);
  const std::string output = clean_path(output_path);

  // Asked at once; the first error in this order is the answer.
  auto [commit, changed, work_tree] = ask_commit_questions(git, repo, offset);
  if (!commit) return std::unexpected(commit.error());
  if (!changed) return std::unexpected(changed.error());
  // Git prints the changed paths from the top of the working tree, wherever
  // in it the given folder lies; a folder without a working tree (a Git
  // directory, a bare repository) fails here.
  if (!work_tree) return std::unexpected(work_tree.error());

  // Exclusion matches the file names, so that Git's quoting of a name plays
  // no part in it.
  const std::vector<std::string> lower_patterns = LowerCasePatterns(exclude_patterns);
  std::vector<const ChangedPath*> candidates;
  for (const ChangedPath& path : *changed) {
    if (!is_excluded(ToLowerCase(path.name), lower_patterns)) candidates.push_back(&path);
  }
  const SourceFolder folder(work_tree->top_level, work_tree->git_dir);
  // Git's own: the working tree's Git directory, the one its working trees
  // share, and the entry at the top that leads there (a .git file in a
  // linked working tree).
  const GuardedFolder git_folder({work_tree->git_dir, work_tree->common_dir,
                                  JoinPath(work_tree->top_level, ".git")});

  // The refusals come before anything is written: the archive would be lost
  // under the manifest, or a file to be packed emptied by the archive or
  // replaced by the manifest.
  const std::optional<std::string> parent = ParentOf(output);
  const std::optional<std::string> manifest =
      parent ? std::optional<std::string>(JoinPath(*parent, "manifest.txt")) : std::nullopt;
  if (manifest && IsManifestPlace(output, *manifest)) {
    return std::unexpected("出力先がmanifest.txtと同じファイルです: " + output);
  }
  const std::optional<FileId> output_id = RegularFileId(output);
  const std::optional<FileId> manifest_id = manifest ? RegularFileId(*manifest) : std::nullopt;
  if (output_id || manifest_id) {
    bool manifest_packed = false;
    for (const ChangedPath* path : candidates) {
      const std::optional<FileId> id = folder.Identify(path->name);
      if (!id) continue;
      if (id == output_id) return std::unexpected("出力先が梱包するファイルと同じです: " + output);
      if (id == manifest_id) manifest_packed = true;
    }
    if (manifest_packed) return std::unexpected("出力先が梱包するファイルと同じです: " + *manifest);
  }
  // Nothing is written in Git's folder (a committed link could plant a hook
  // there), nor through a link named manifest.txt, which the user did not give.
  if (OutputsLandIn(git_folder, output)) return ArchiveError(output, kInGitDir);
  if (manifest && IsSymbolicLink(*manifest)) return ManifestError(SystemErrorDetail(ELOOP));

  if (parent && !parent->empty() && !PathExists(*parent)) {
    if (auto created = CreateFolderChain(*parent); !created) {
      return std::unexpected("出力先フォルダの作成に失敗しました: " +
                             SystemErrorDetail(created.error()));
    }
  }

  auto archive = CreateArchive(output, git_folder);
  if (!archive) {
    return ArchiveError(output, archive.error().kind == OutputError::Kind::kGuarded
                                    ? kInGitDir
                                    : SystemErrorDetail(archive.error().error));
  }
  // The archive itself may stand at a changed path (one gone from the working
  // copy, say): it is never packed.
  const std::expected<FileId, int> archive_id = OpenFileId(archive->get());
  if (!archive_id) return ArchiveError(output, SystemErrorDetail(archive_id.error()));
  // Discarded (completed as far as it got) on every early return below.
  ZipWriter writer(std::move(*archive));
  const EntrySettings settings = MakeEntrySettings(std::chrono::system_clock::now());

  std::vector<std::string> included;
  {
    std::vector<std::string_view> names;
    names.reserve(candidates.size());
    for (const ChangedPath* path : candidates) names.push_back(path->name);
    // Joined at the end of this block, on every return from it included.
    FileReadAhead files(folder, std::move(names), *archive_id);
    for (const ChangedPath* path : candidates) {
      const ReadAheadFile file = files.Next();
      if (file.state == ReadAheadFile::State::kOpenFailed) return OpenError(*path, file.error);
      if (file.state == ReadAheadFile::State::kSkipped) continue;
      included.push_back(path->printed);
      if (file.state == ReadAheadFile::State::kReadFailed) {
        return std::unexpected(WithSubject("ファイルを読み込めませんでした", path->printed,
                                           SystemErrorDetail(file.error)));
      }
      if (auto packed = PackFile(writer, settings, file.data, *path); !packed) return packed;
    }
  }

  const std::string date_text = FormatLocalDate(std::chrono::system_clock::now());
  const std::string readme = build_readme_text(*commit, date_text, exclude_patterns, included);
  if (auto started = writer.StartEntry("readme.txt", settings); !started) {
    return std::unexpected("Failed to add readme.txt to ZIP: " + started.error());
  }
  if (auto written = writer.WriteData(readme); !written) {
    return std::unexpected("Failed to write readme.txt to ZIP: " + written.error());
  }
  if (auto finished = writer.Finish(); !finished) {
    return std::unexpected("Failed to finish ZIP: " + finished.error());
  }

  if (parent) {
    auto file = CreateManifest(*parent, git_folder, *archive_id);
    if (!file && file.error().kind == OutputError::Kind::kArchive) {
      return std::unexpected("出力先がmanifest.txtと同じファイルです: " + output);
    }
    if (!file) {
      return ManifestError(file.error().kind == OutputError::Kind::kGuarded
                               ? kInGitDir
                               : SystemErrorDetail(file.error().error));
    }
    if (auto written = WriteAt(file->get(), 0, build_manifest_text(*commit, included)); !written) {
      return ManifestError(SystemErrorDetail(written.error()));
    }
  }
  return {};
}

}  // namespace quillmere
