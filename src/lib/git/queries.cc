#include "lib/git/queries.h"

#include <algorithm>

#include "lib/base/file_io.h"
#include "lib/base/unicode_text.h"
#include "lib/git/clean_path.h"
#include "lib/git/git_text.h"
#include "lib/git/run_git.h"

namespace quillmere {
namespace {

// A user's log.showSignature would put the signature check's report on
// standard output ahead of the lines read here: "No signature" would read as
// the commit id, or as a changed path.
constexpr const char* kNoSignatures = "log.showSignature=false";
// A user's i18n.logOutputEncoding (or i18n.commitEncoding, its default) would
// turn the subject into other bytes than the UTF-8 read here.
constexpr const char* kUtf8Subjects = "i18n.logOutputEncoding=UTF-8";
// A user's diff.relative prints the paths relative to the folder Git runs in,
// leaving out those outside it, while the files are read from the top of the
// working tree.
constexpr const char* kPathsFromTheTop = "diff.relative=false";
// A user's log.showRoot=false prints no paths for a repository's first commit.
constexpr const char* kFirstCommitsPaths = "log.showRoot=true";

std::unexpected<std::string> GitError(const GitOutput& output) {
  return std::unexpected("Gitエラー: " + DecodeUtf8(output.standard_error));
}

std::unexpected<std::string> StartError(std::string_view label, const std::string& detail) {
  return std::unexpected(std::string(label) + detail);
}

// One path printed by "git rev-parse": its bytes less the final line break.
std::expected<std::string, std::string> RevParsePath(std::string_view git_path,
                                                     std::string_view repo_path,
                                                     std::vector<std::string> options) {
  const std::string git = clean_path(git_path);
  const std::string repo = clean_path(repo_path);
  options.insert(options.begin(), "rev-parse");
  std::expected<GitOutput, std::string> run = run_git(git, repo, options);
  if (!run) return StartError("git rev-parse 実行エラー: ", run.error());
  if (run->exit_code != 0) return GitError(*run);
  std::string path = std::move(run->standard_output);
  if (path.ends_with('\n')) path.pop_back();
  return path;
}

}  // namespace

std::expected<GitValidation, std::string> validate_git(std::string_view git_path) {
  const std::string git = clean_path(git_path);
  std::expected<GitOutput, std::string> run = run_git(git, std::nullopt, {"--version"});
  if (!run) return StartError("Git実行エラー (" + git + "): ", run.error());
  if (run->exit_code != 0) return GitValidation{};
  const std::string version = DecodeUtf8(run->standard_output);
  return GitValidation{.valid = true, .version = std::string(TrimWhiteSpace(version))};
}

std::expected<bool, std::string> validate_repo(std::string_view git_path,
                                               std::string_view repo_path) {
  const std::string git = clean_path(git_path);
  const std::string repo = clean_path(repo_path);
  if (!PathExists(repo)) return std::unexpected("パスが存在しません: " + repo);
  std::expected<GitOutput, std::string> run = run_git(git, repo, {"rev-parse", "--git-dir"});
  if (!run) return StartError("Git実行エラー (" + git + "): ", run.error());
  return run->exit_code == 0;
}

std::expected<void, std::string> fetch_remote(std::string_view git_path,
                                              std::string_view repo_path) {
  const std::string git = clean_path(git_path);
  const std::string repo = clean_path(repo_path);
  std::expected<GitOutput, std::string> run = run_git(git, repo, {"fetch"});
  if (!run) return StartError("git fetch 実行エラー: ", run.error());
  if (run->exit_code != 0) return GitError(*run);
  return {};
}

std::expected<CommitInfo, std::string> get_commit_info(std::string_view git_path,
                                                       std::string_view repo_path,
                                                       std::uint32_t offset) {
  const std::string git = clean_path(git_path);
  const std::string repo = clean_path(repo_path);
  std::expected<GitOutput, std::string> run =
      run_git(git, repo,
              {"-c", kNoSignatures, "-c", kUtf8Subjects, "log", "--format=%H%n%s", "-1",
               commit_designation(offset)});
  if (!run) return StartError("git log 実行エラー: ", run.error());
  if (run->exit_code != 0) {
    if (DecodeUtf8(run->standard_error).find("ambiguous argument") != std::string::npos) {
      return std::unexpected("指定されたコミットが存在しません");
    }
    return GitError(*run);
  }
  std::vector<std::string> lines = output_lines(DecodeUtf8(run->standard_output));
  CommitInfo info;
  if (lines.size() > 0) info.hash = std::move(lines[0]);
  if (lines.size() > 1) info.message = std::move(lines[1]);
  return info;
}

std::expected<std::vector<ChangedPath>, std::string> get_changed_paths(std::string_view git_path,
                                                                       std::string_view repo_path,
                                                                       std::uint32_t offset) {
  const std::string git = clean_path(git_path);
  const std::string repo = clean_path(repo_path);
  // Without quotePath=false Git prints non-ASCII names as quoted octal escapes,
  // which would show in the lists instead of the names.
  std::expected<GitOutput, std::string> run =
      run_git(git, repo,
              {"-c", "core.quotePath=false", "-c", kNoSignatures, "-c", kPathsFromTheTop, "-c",
               kFirstCommitsPaths, "show", "--name-only", "--pretty=", commit_designation(offset)});
  if (!run) return StartError("git show 実行エラー: ", run.error());
  if (run->exit_code != 0) return GitError(*run);
  // Line by line before decoding: a name need not be UTF-8, and the bytes
  // find the file. A line feed ends no ill-formed sequence early, so the
  // decoded lines are those of the decoded output.
  std::vector<ChangedPath> changed;
  for (std::string& line : output_lines(run->standard_output)) {
    std::string printed = DecodeUtf8(line);
    if (IsBlank(printed)) continue;
    changed.push_back({.printed = std::move(printed), .name = UnquoteGitPath(line)});
  }
  return changed;
}

std::expected<ChangedFiles, std::string> get_changed_files(std::string_view git_path,
                                                           std::string_view repo_path,
                                                           std::uint32_t offset) {
  auto paths = get_changed_paths(git_path, repo_path, offset);
  if (!paths) return std::unexpected(std::move(paths.error()));
  ChangedFiles changed;
  changed.files.reserve(paths->size());
  for (ChangedPath& path : *paths) changed.files.push_back(std::move(path.printed));
  return changed;
}

std::expected<std::string, std::string> get_top_level(std::string_view git_path,
                                                      std::string_view repo_path) {
  return RevParsePath(git_path, repo_path, {"--show-toplevel"});
}

std::expected<std::string, std::string> get_git_dir(std::string_view git_path,
                                                    std::string_view repo_path) {
  return RevParsePath(git_path, repo_path, {"--absolute-git-dir"});
}

std::expected<std::string, std::string> get_common_dir(std::string_view git_path,
                                                       std::string_view repo_path) {
  return RevParsePath(git_path, repo_path, {"--path-format=absolute", "--git-common-dir"});
}

std::expected<WorkTree, std::string> get_work_tree(std::string_view git_path,
                                                   std::string_view repo_path) {
  const std::string git = clean_path(git_path);
  const std::string repo = clean_path(repo_path);
  std::expected<GitOutput, std::string> run =
      run_git(git, repo,
              {"rev-parse", "--show-toplevel", "--absolute-git-dir", "--path-format=absolute",
               "--git-common-dir"});
  if (!run) return StartError("git rev-parse 実行エラー: ", run.error());
  // Git stops at the first question it cannot answer, with that question's
  // error, as the runs one after the other would.
  if (run->exit_code != 0) return GitError(*run);
  // Git ends each path with one line break, so three in all mean that no
  // path holds one; any more, and the output alone cannot tell where a path
  // ends.
  const std::string& printed = run->standard_output;
  if (std::count(printed.begin(), printed.end(), '\n') == 3 && printed.ends_with('\n')) {
    const size_t first = printed.find('\n');
    const size_t second = printed.find('\n', first + 1);
    return WorkTree{.top_level = printed.substr(0, first),
                    .git_dir = printed.substr(first + 1, second - first - 1),
                    .common_dir = printed.substr(second + 1, printed.size() - second - 2)};
  }
  auto top_level = get_top_level(git_path, repo_path);
  if (!top_level) return std::unexpected(std::move(top_level.error()));
  auto git_dir = get_git_dir(git_path, repo_path);
  if (!git_dir) return std::unexpected(std::move(git_dir.error()));
  auto common_dir = get_common_dir(git_path, repo_path);
  if (!common_dir) return std::unexpected(std::move(common_dir.error()));
  return WorkTree{.top_level = std::move(*top_level),
                  .git_dir = std::move(*git_dir),
                  .common_dir = std::move(*common_dir)};
}

}  // namespace quillmere
