#include "host/facilities/stream_writer.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace quillmere::host {

struct StreamWriter::Shared {
  int fd;
  std::size_t queue_limit;
  std::mutex mutex;
  std::condition_variable queued;
  std::condition_variable written;
  std::deque<std::string> queue;
  // Bytes queued or being written.
  std::size_t pending_bytes = 0;
  std::uint64_t dropped = 0;
  bool stopping = false;
};

namespace {

// The stream may be closed, missing (a windowed start) or a pipe whose reader
// has gone: the piece is then dropped. SIGPIPE stays blocked on this thread,
// and one raised by the write is taken off again, so that it never reaches
// the process.
void WriteWhole(int fd, std::string_view text) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  const bool already_pending = sigismember(&pending, SIGPIPE) == 1;
  bool broken_pipe = false;
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EPIPE) broken_pipe = true;
    if (written <= 0) break;
    text.remove_prefix(static_cast<size_t>(written));
  }
  if (broken_pipe && !already_pending) {
    const timespec no_wait{};
    sigtimedwait(&pipe_signal, nullptr, &no_wait);
  }
}

}  // namespace

void StreamWriter::Run(const std::shared_ptr<Shared>& shared) {
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  std::unique_lock lock(shared->mutex);
  for (;;) {
    shared->queued.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
    if (shared->queue.empty()) return;
    std::string text = std::move(shared->queue.front());
    shared->queue.pop_front();
    lock.unlock();
    WriteWhole(shared->fd, text);
    lock.lock();
    shared->pending_bytes -= text.size();
    shared->written.notify_all();
  }
}

StreamWriter::StreamWriter(int fd, std::size_t queue_limit) : shared_(std::make_shared<Shared>()) {
  shared_->fd = fd;
  shared_->queue_limit = queue_limit;
  // The thread holds its own share: it may stay in a stalled write after
  // this object is gone, until the process ends.
  std::thread thread([shared = shared_] { Run(shared); });
  pthread_setname_np(thread.native_handle(), "log-output");
  thread.detach();
}

StreamWriter::~StreamWriter() {
  Drain(kStreamDrainLimit);
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->queued.notify_all();
}

void StreamWriter::Write(std::string_view text) {
  if (text.empty()) return;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->pending_bytes + text.size() > shared_->queue_limit) {
      ++shared_->dropped;
      return;
    }
    shared_->pending_bytes += text.size();
    shared_->queue.emplace_back(text);
  }
  shared_->queued.notify_one();
}

bool StreamWriter::Drain(std::chrono::milliseconds limit) {
  std::unique_lock lock(shared_->mutex);
  return shared_->written.wait_for(lock, limit, [&] { return shared_->pending_bytes == 0; });
}

std::uint64_t StreamWriter::dropped() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->dropped;
}

}  // namespace quillmere::host
