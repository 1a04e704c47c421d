// The changed files read ahead of the archive: a thread of its own opens them
// in order, one at a time, and reads each whole into memory while the caller
// compresses and writes the one before, so that the system's work for a file
// (the walk, the open, the reads) runs beside the compression of another.
#ifndef QUILLMERE_LIB_PACKAGE_READ_AHEAD_H_
#define QUILLMERE_LIB_PACKAGE_READ_AHEAD_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "lib/package/byte_buffer.h"
#include "lib/package/file_system.h"
#include "lib/package/source_folder.h"

namespace quillmere {

/// When the files that the reader read and the caller has not given back take
/// this many bytes of memory, the reader waits until they take half of it: at
/// most one file more (however large) is held ahead.
inline constexpr std::size_t kReadAheadBytes = std::size_t{4} << 20;

/// One file as read ahead.
struct ReadAheadFile {
  enum class State {
    kSkipped,     // OpenFile found nothing to pack
    kRead,        // `content` holds the whole file
    kOpenFailed,  // `error`: the errno of OpenFile
    kReadFailed,  // `error`: the errno of ReadToEndBySize
  };
  State state = State::kSkipped;
  int error = 0;
  /// Valid until the next call to Next.
  std::string_view content;
};

/// Thread rules: from construction to destruction the reader thread alone
/// uses the folder (whose lookups are not for two threads); Next is called by
/// one thread, the caller. The destructor stops the reader and joins it,
/// whatever it was doing, so an early return of the caller leaves no thread
/// behind; the file being read then is read to its end first. No source file
/// is open outside the reader, and the reader holds one at a time.
class FileReadAhead {
 public:
  /// Starts reading the files that `paths` name in `folder` (opened as
  /// SourceFolder::OpenFile opens them, `left_out` left out), in that order.
  /// `folder` and the characters of `paths` must outlive this object. When no
  /// thread can be started, Next reads each file itself.
  FileReadAhead(const SourceFolder& folder, std::vector<std::string_view> paths,
                std::optional<FileId> left_out, std::size_t limit = kReadAheadBytes);
  ~FileReadAhead();
  FileReadAhead(const FileReadAhead&) = delete;
  FileReadAhead& operator=(const FileReadAhead&) = delete;

  /// Gives back the file of the previous call and waits for the next one of
  /// `paths`. After a failure to open or read a file no further file is
  /// opened, and Next answers kSkipped from then on, as past the last path.
  ReadAheadFile Next();

 private:
  struct Slot {
    ReadAheadFile::State state = ReadAheadFile::State::kSkipped;
    int error = 0;
    std::unique_ptr<ByteBuffer> buffer;
    std::size_t length = 0;
  };

  void Run();
  Slot ReadOne(std::string_view path, std::unique_ptr<ByteBuffer> buffer) const;
  ReadAheadFile Hand(Slot slot);
  // With mutex_ held (or no thread): takes a buffer back for later files.
  void Recycle(std::unique_ptr<ByteBuffer> buffer);

  const SourceFolder& folder_;
  const std::vector<std::string_view> paths_;
  const std::optional<FileId> left_out_;
  const std::size_t limit_;

  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_.
  std::deque<Slot> ready_;                          // read, not yet handed to the caller
  std::vector<std::unique_ptr<ByteBuffer>> spare_;  // buffers for the next files
  std::size_t spare_bytes_ = 0;
  std::size_t held_ = 0;  // capacity of the buffers in ready_ and the caller's
  bool stop_ = false;
  bool done_ = false;  // the reader has ended
  // Who waits for the other: a wake-up is sent only to one who does.
  bool reader_waiting_ = false;
  bool caller_waiting_ = false;
  int lost_error_ = 0;  // a failure that found no room in ready_
  // The caller's.
  Slot current_;
  std::size_t next_ = 0;  // without a thread: the next path to read
  bool failed_ = false;
  // Last, so that it starts once everything above is set up.
  std::thread thread_;
};

}  // namespace quillmere

#endif  // QUILLMERE_LIB_PACKAGE_READ_AHEAD_H_
