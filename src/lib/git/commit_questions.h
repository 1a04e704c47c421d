// The three questions that packing one commit asks Git, asked at once: each
// run spends most of its time starting Git and reading the repository, so
// run side by side they take about as long as the slowest alone.
#ifndef QUILLMERE_LIB_GIT_COMMIT_QUESTIONS_H_
#define QUILLMERE_LIB_GIT_COMMIT_QUESTIONS_H_

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "lib/git/queries.h"
#include "lib/git/records.h"

namespace quillmere {

/// Each answer, or error, exactly as its query gives it alone. The caller
/// takes the errors in the order of the members.
struct CommitAnswers {
  /// get_commit_info.
  std::expected<CommitInfo, std::string> commit;
  /// get_changed_paths.
  std::expected<std::vector<ChangedPath>, std::string> changed;
  /// get_work_tree.
  std::expected<WorkTree, std::string> work_tree;
};

/// Runs the three queries for HEAD~offset of `repo_path` at the same time: two
/// on threads of their own, one on the caller's (one after another on the
/// caller's when no thread can be started). Every query runs, whichever
/// fails. Returns when all three have ended; an exception thrown by a query
/// (std::bad_alloc) comes out here.
CommitAnswers ask_commit_questions(std::string_view git_path, std::string_view repo_path,
                                   std::uint32_t offset);

}  // namespace quillmere

#endif  // QUILLMERE_LIB_GIT_COMMIT_QUESTIONS_H_
