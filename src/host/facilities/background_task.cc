/*
 * Hands facility work to the given runner along with the call's reply; an exception escaping the
 * work becomes an error answer unless the work had already answered.
 */
#include "host/facilities/background_task.h"

#include <exception>
#include <memory>
#include <string>

namespace quillmere::host {

void RunInBackground(const std::function<void(std::function<void()>)>& run_in_background, FacilityReply reply,
                     std::function<void(const FacilityReply& reply)> work) {
  run_in_background([reply = std::move(reply), work = std::move(work)] {
    // Set through once; both live only for this task's run, so work must answer before it returns.
    bool answered = false;
    const FacilityReply once = [&](FacilityResult result) {
      answered = true;
      reply(std::move(result));
    };
    try {
      work(once);
    } catch (const std::exception& error) {
      if (!answered) reply(std::unexpected(std::string("the operation failed: ") + error.what()));
    } catch (...) {
      if (!answered) reply(std::unexpected(std::string("the operation failed")));
    }
  });
}

}  // namespace quillmere::host
