#include "lib/git/commit_questions.h"

#include <future>
#include <system_error>
#include <type_traits>
#include <utility>

namespace quillmere {
namespace {

// `question` on a thread of its own, or, when none can be started, on the
// caller's when its answer is taken.
template <typename Question>
std::future<std::invoke_result_t<Question>> AskAside(Question question) {
  try {
    return std::async(std::launch::async, question);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, std::move(question));
  }
}

}  // namespace

CommitAnswers ask_commit_questions(std::string_view git_path, std::string_view repo_path,
                                   std::uint32_t offset) {
  // The longest run first.
  auto changed = AskAside([=] { return get_changed_paths(git_path, repo_path, offset); });
  auto commit = AskAside([=] { return get_commit_info(git_path, repo_path, offset); });
  auto work_tree = get_work_tree(git_path, repo_path);
  return CommitAnswers{
      .commit = commit.get(), .changed = changed.get(), .work_tree = std::move(work_tree)};
}

}  // namespace quillmere
