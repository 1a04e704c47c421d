// The change package of one commit: a ZIP archive of the files HEAD~N changed,
// read from the working copy as they are now, with "readme.txt" as its last
// entry, and "manifest.txt" beside the archive.
#ifndef QUILLMERE_LIB_PACKAGE_CREATE_ZIP_H_
#define QUILLMERE_LIB_PACKAGE_CREATE_ZIP_H_

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

/// Writes the change package of HEAD~`offset` of the repository at `repo_path`
/// to `output_path`, asking Git at `git_path` for the commit, its changed
/// paths, the top of the working tree that holds `repo_path` and the Git
/// directory. The three paths are cleaned with clean_path once. A changed path
/// stands for the file name that Git's quoting (if any) spells, relative to
/// the top of the working tree, wherever in it `repo_path` lies; it is packed
/// when no pattern of `exclude_patterns` matches that name (is_excluded) and
/// it names a regular file in the working copy (links followed while they stay
/// inside the working tree, out of the Git directory and off Git's entry
/// ".git" at the top, in any spelling of an absolute target) other than the
/// archive itself; others are skipped silently, and what is not a regular
/// file is never opened. Each path is looked up as the tree stands when that
/// file is read. Lists and texts show the paths as Git printed them. The output
/// folder is created when missing; an existing archive is replaced from
/// length 0, in place. The archive follows the links of `output_path`, the
/// last component's included; "manifest.txt" goes into the folder of the
/// path as given and is never written through a link of that name. Neither
/// file is written in or below the repository's Git directory or the one its
/// working trees share, nor over the .git file at the top of a linked working
/// tree, whatever spelling or link leads there.
///
/// Gives nothing on success or one error text for the user. Nothing is written
/// before the Git queries, asked at once (ask_commit_questions), all succeeded;
/// of their errors the commit's comes first, then the changed paths', then the
/// working tree's (a folder without one, a Git directory or a bare repository,
/// fails with Git's own message). Nor is anything written when
/// the output leads to the manifest's own path (links followed, a link to
/// nothing yet included, one folder by two spellings such as a bind mount),
/// nor when the output or the manifest is one of the files to be packed, nor
/// when either would land in the Git directory, nor when "manifest.txt" is a
/// symbolic link (all refused). The opens judge again, by handle: a link or
/// Git's folder met there only then fails that file's step, and a manifest
/// whose name leads to the archive just written is refused, the archive kept.
/// After a failure while packing, the archive on disk is a readable ZIP of the
/// entries added before it, without "readme.txt", and no manifest is written.
/// Synchronous; keeps no state.
std::expected<void, std::string> create_zip(std::string_view git_path, std::string_view repo_path,
                                            std::uint32_t offset, std::string_view output_path,
                                            const std::vector<std::string>& exclude_patterns);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_PACKAGE_CREATE_ZIP_H_
