// Facility work on the host's worker threads, answered exactly once.
#ifndef QUILLMERE_HOST_FACILITIES_BACKGROUND_TASK_H_
#define QUILLMERE_HOST_FACILITIES_BACKGROUND_TASK_H_

#include <functional>

#include "host/facility.h"

namespace quillmere::host {

/// Runs `work` through `run_in_background`, handing it the call's reply. An
/// exception that escapes `work` before it answered (memory running out on a
/// huge file, say) answers the call with an error, so the page is never left
/// waiting.
void RunInBackground(const std::function<void(std::function<void()>)>& run_in_background, FacilityReply reply,
                     std::function<void(const FacilityReply& reply)> work);

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_FACILITIES_BACKGROUND_TASK_H_
