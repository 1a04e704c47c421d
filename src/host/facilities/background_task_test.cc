/*
 * Uses a runner that runs the task at once and checks two things: an escaping exception gives
 * exactly one error answer, carrying the exception's text, and a throw after answering adds no
 * answer.
 */
#include "host/facilities/background_task.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace quillmere::host {
namespace {

TEST(BackgroundTaskTest, AnExceptionStillAnswersTheCallOnce) {
  const auto inline_runner = [](std::function<void()> task) { task(); };
  std::vector<FacilityResult> answers;
  const FacilityReply record = [&](FacilityResult result) { answers.push_back(std::move(result)); };

  RunInBackground(inline_runner, record, [](const FacilityReply&) { throw std::runtime_error("out of memory"); });
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].error(), "the operation failed: out of memory");

  answers.clear();
  // Answers true and then throws; the recorded answer stays that single true value.
  RunInBackground(inline_runner, record, [](const FacilityReply& answer) {
    answer(nlohmann::json(true));
    throw std::runtime_error("after the answer");
  });
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].value(), true);
}

}  // namespace
}  // namespace quillmere::host
