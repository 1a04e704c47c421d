// Writes text to an output stream (the log's standard output) from a thread
// of its own, so that a reader that is slow, stalled or never reads cannot
// hold up the callers: what does not fit the bounded queue is dropped. Free of
// GTK and GLib.
#ifndef QUILLMERE_HOST_FACILITIES_STREAM_WRITER_H_
#define QUILLMERE_HOST_FACILITIES_STREAM_WRITER_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace quillmere::host {

/// How long a StreamWriter's destructor waits for queued text.
inline constexpr std::chrono::milliseconds kStreamDrainLimit{500};

/// Thread-safe. Pieces go out whole and in the order they were queued; a
/// failing write (no reader left, a closed stream) drops its piece quietly and
/// never raises SIGPIPE for the process.
class StreamWriter {
 public:
  /// Writes to `fd`, which is not owned and must stay open for the life of
  /// the process (a stalled write may outlive this object). At most
  /// `queue_limit` bytes wait to be written.
  explicit StreamWriter(int fd, std::size_t queue_limit = 256 * 1024);
  /// Gives queued text up to `kStreamDrainLimit` to go out, then leaves the thread
  /// to end by itself: a stalled stream never holds up the caller.
  ~StreamWriter();
  StreamWriter(const StreamWriter&) = delete;
  StreamWriter& operator=(const StreamWriter&) = delete;

  /// Queues `text` whole, or drops it whole when the queue would outgrow its
  /// limit. Never waits for the stream.
  void Write(std::string_view text);
  /// Waits at most `limit` for everything queued to be written; true when it was.
  bool Drain(std::chrono::milliseconds limit);
  /// How many pieces were dropped because the queue was full.
  std::uint64_t dropped() const;

 private:
  struct Shared;
  static void Run(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
};

}  // namespace quillmere::host

#endif  // QUILLMERE_HOST_FACILITIES_STREAM_WRITER_H_
