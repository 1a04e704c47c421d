// The questions about Git and a repository. Each runs Git once (through
// run_git; get_work_tree twice more in a rare case) and keeps nothing between
// calls.
//
// Every query first cleans its Git path, then its repository path, with
// clean_path; Git runs with the cleaned texts and messages show them. Every
// failure is one ready-made error text for the user; Git's own error output is
// passed on decoded and untrimmed, its final line break included.
#ifndef QUILLMERE_LIB_GIT_QUERIES_H_
#define QUILLMERE_LIB_GIT_QUERIES_H_

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "lib/git/records.h"

namespace quillmere {

/// Runs "<git> --version" in the program's own current folder. Exit code 0:
/// valid, with standard output decoded and trimmed as the version; any other
/// code: not valid with an empty version (an answer, not an error).
/// Error: "Git実行エラー (<git>): <detail>" when Git cannot be started.
std::expected<GitValidation, std::string> validate_git(std::string_view git_path);

/// Whether `repo_path` exists (any kind of file; symbolic links followed) and
/// "git rev-parse --git-dir" run there exits with 0; false for another code.
/// Errors: "パスが存在しません: <repo>" (Git is not run), or
/// "Git実行エラー (<git>): <detail>" when Git cannot be started there (a file
/// that is not a folder among the causes).
std::expected<bool, std::string> validate_repo(std::string_view git_path,
                                               std::string_view repo_path);

/// Runs "git fetch" in `repo_path`, with no existence test first.
/// Errors: "git fetch 実行エラー: <detail>" when Git cannot be started;
/// "Gitエラー: <standard error>" for a non-zero exit code.
std::expected<void, std::string> fetch_remote(std::string_view git_path,
                                              std::string_view repo_path);

/// The id and subject of HEAD~offset, from "git -c log.showSignature=false -c
/// i18n.logOutputEncoding=UTF-8 log --format=%H%n%s -1": the user's settings
/// neither put a signature report first nor give the subject in another
/// encoding.
/// Errors: "git log 実行エラー: <detail>" when Git cannot be started;
/// for a non-zero exit code "指定されたコミットが存在しません" when standard error
/// holds "ambiguous argument", otherwise "Gitエラー: <standard error>".
std::expected<CommitInfo, std::string> get_commit_info(std::string_view git_path,
                                                       std::string_view repo_path,
                                                       std::uint32_t offset);

/// The paths HEAD~offset changed, from "git -c core.quotePath=false -c
/// log.showSignature=false -c diff.relative=false -c log.showRoot=true show
/// --name-only --pretty=": every line that is not blank, unchanged, in Git's
/// order. Whatever the user's settings, each path is relative to the top of
/// the working tree (from any folder of it), and a first commit lists every
/// file it holds. Paths with non-ASCII characters come as UTF-8 text; Git
/// still quotes a path holding control characters, quotes or backslashes.
/// Errors: "git show 実行エラー: <detail>" when Git cannot be started;
/// "Gitエラー: <standard error>" for a non-zero exit code.
std::expected<ChangedFiles, std::string> get_changed_files(std::string_view git_path,
                                                           std::string_view repo_path,
                                                           std::uint32_t offset);

/// One changed path in the two forms it is used in.
struct ChangedPath {
  /// The line as Git printed it, decoded: what lists and texts show.
  std::string printed;
  /// The file name it stands for, relative to the top of the working tree:
  /// the line's own bytes, unquoted (UnquoteGitPath) and not decoded.
  std::string name;
};

/// get_changed_files with each path in both forms; the same runs, lines and
/// errors.
std::expected<std::vector<ChangedPath>, std::string> get_changed_paths(std::string_view git_path,
                                                                       std::string_view repo_path,
                                                                       std::uint32_t offset);

/// The top folder of the working tree that holds `repo_path`, from "git
/// rev-parse --show-toplevel": standard output less its final line break,
/// not decoded, so that a name that is not UTF-8 still finds the folder. Git
/// gives the path with every link resolved.
/// Errors: "git rev-parse 実行エラー: <detail>" when Git cannot be started;
/// "Gitエラー: <standard error>" for a non-zero exit code, among them a folder
/// without a working tree (a Git directory, a bare repository).
std::expected<std::string, std::string> get_top_level(std::string_view git_path,
                                                      std::string_view repo_path);

/// The Git directory of the repository that holds `repo_path` (its .git
/// folder, or the folder that a .git file names), from "git rev-parse
/// --absolute-git-dir": standard output less its final line break, not
/// decoded.
/// Errors as get_top_level.
std::expected<std::string, std::string> get_git_dir(std::string_view git_path,
                                                    std::string_view repo_path);

/// The Git directory that the repository's working trees share (hooks and
/// configuration live there; for the main working tree it is get_git_dir's
/// folder), from "git rev-parse --path-format=absolute --git-common-dir":
/// standard output less its final line break, not decoded.
/// Errors as get_top_level.
std::expected<std::string, std::string> get_common_dir(std::string_view git_path,
                                                       std::string_view repo_path);

/// The folders of the repository that holds a given folder.
struct WorkTree {
  /// As get_top_level gives it.
  std::string top_level;
  /// As get_git_dir gives it.
  std::string git_dir;
  /// As get_common_dir gives it.
  std::string common_dir;
};

/// get_top_level, get_git_dir and get_common_dir in one, from one "git
/// rev-parse --show-toplevel --absolute-git-dir --path-format=absolute
/// --git-common-dir": the same answers, and the same errors in that order
/// (the top folder's first). Only when a path holds a line break, so that the
/// printed lines could split in more than one way, are the three questions
/// asked again one at a time.
std::expected<WorkTree, std::string> get_work_tree(std::string_view git_path,
                                                   std::string_view repo_path);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_GIT_QUERIES_H_
