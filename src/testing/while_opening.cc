/*
 * Holds this process's opens of one file so that a test can change something at that moment. The
 * constructor asks fanotify for open-permission events on the file and starts a listener thread.
 * The listener runs change_ on the first such event from this process and then allows every event
 * it reads. The destructor closes the write end of stop_ to wake the listener, joins it, and only
 * then closes the remaining handles.
 */
#include "testing/while_opening.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/fanotify.h>
#include <unistd.h>

namespace quillmere::testing {

WhileOpening::WhileOpening(const std::filesystem::path& held, std::function<void()> change)
    : change_(std::move(change)) {
  events_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
  if (events_ < 0 || pipe2(stop_, O_CLOEXEC) != 0 ||
      fanotify_mark(events_, FAN_MARK_ADD, FAN_OPEN_PERM, AT_FDCWD, held.c_str()) != 0) {
    failure_ = std::string("fanotify: ") + strerror(errno);
    return;
  }
  listener_ = std::thread([this] { Listen(); });
}

WhileOpening::~WhileOpening() {
  if (stop_[1] >= 0) close(stop_[1]);  // the listener's signal to end
  if (listener_.joinable()) listener_.join();
  if (stop_[0] >= 0) close(stop_[0]);
  // Opens still waiting go on once the events' handle is closed.
  if (events_ >= 0) close(events_);
}

void WhileOpening::Listen() {
  for (;;) {
    pollfd ends[] = {{.fd = events_, .events = POLLIN, .revents = 0},
                     {.fd = stop_[0], .events = POLLIN, .revents = 0}};
    if (poll(ends, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ends[1].revents != 0) return;
    alignas(fanotify_event_metadata) char buffer[4096];
    ssize_t length = read(events_, buffer, sizeof buffer);
    for (auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
         length > 0 && FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
      // Only the first open by this process runs change_, but every event still gets an answer, or
      // its open would stay blocked.
      if (event->pid == getpid() && !ran_) {
        change_();
        ran_ = true;
      }
      const fanotify_response allow{.fd = event->fd, .response = FAN_ALLOW};
      [[maybe_unused]] const ssize_t put = write(events_, &allow, sizeof allow);
      close(event->fd);
    }
  }
}

}  // namespace quillmere::testing
