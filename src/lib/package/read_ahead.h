// The changed files read and compressed ahead of the archive: a thread of its
// own opens them in order, one at a time, and reads each whole into memory;
// a few compressing threads make each file read ready for its entry (CRC-32
// and Deflate stream, one file by one thread), and the caller takes them in
// order and writes them. So the system's work for a file (the walk, the open,
// the reads), the compression of several others and the writes run side by
// side.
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
#include "lib/package/deflate.h"
#include "lib/package/file_system.h"
#include "lib/package/source_folder.h"
#include "lib/package/zip_writer.h"

namespace quillmere {

/// When the files that the reader read and the caller has not given back take
/// this many bytes of memory (as read, or as compressed once compressed), the
/// reader waits until they take half of it: at most one file more (however
/// large) is held ahead. Beside them each compressing thread keeps one buffer
/// of at most kBufferReuseLimit bytes between files, and holds the compressed
/// form of the file it compresses.
inline constexpr std::size_t kReadAheadBytes = std::size_t{4} << 20;

/// The compressing threads started when the caller does not say: one for
/// each processor beyond two (the caller and the reader), at most three; the
/// caller compresses too when it would otherwise wait.
std::size_t DefaultCompressors();

/// One file as read ahead.
struct ReadAheadFile {
  enum class State {
    kSkipped,     // OpenFile found nothing to pack
    kRead,        // `data` holds the whole file made ready for its entry
    kOpenFailed,  // `error`: the errno of OpenFile
    kReadFailed,  // `error`: the errno of ReadToEndBySize
  };
  State state = State::kSkipped;
  int error = 0;
  /// The file as DeflateEntryData makes it ready, with room for the local
  /// header of an entry whose name is as long as its path. Valid until the
  /// next call to Next.
  DeflatedData data;
};

/// Thread rules: from construction to destruction the reader thread alone
/// uses the folder (whose lookups are not for two threads) and opens files; the
/// compressing threads, and the caller when it compresses a file itself, touch
/// only bytes already read. Next is called by one thread, the caller. The
/// destructor stops every thread and joins them, whatever they were doing, so
/// an early return of the caller leaves no thread behind; the file being read
/// then is read to its end first, and each file being compressed is
/// compressed to its end. No source file is open outside the reader, and the
/// reader holds one at a time.
class FileReadAhead {
 public:
  /// Starts reading the files that `paths` name in `folder` (opened as
  /// SourceFolder::OpenFile opens them, `left_out` left out), in that order,
  /// and `compressors` threads to compress them. `folder` and the characters
  /// of `paths` must outlive this object. When no thread can be started, Next
  /// reads and compresses each file itself.
  FileReadAhead(const SourceFolder& folder, std::vector<std::string_view> paths,
                std::optional<FileId> left_out, std::size_t limit = kReadAheadBytes,
                std::size_t compressors = DefaultCompressors());
  ~FileReadAhead();
  FileReadAhead(const FileReadAhead&) = delete;
  FileReadAhead& operator=(const FileReadAhead&) = delete;

  /// Gives back the file of the previous call and waits for the next one of
  /// `paths`. After a failure to open or read a file no further file is
  /// opened, and Next answers kSkipped from then on, as past the last path.
  ReadAheadFile Next();

 private:
  enum class Stage {
    kWaiting,      // read, to be compressed
    kCompressing,  // by a compressing thread or the caller
    kDone,         // compressed, or nothing to compress
  };
  struct Slot {
    ReadAheadFile::State state = ReadAheadFile::State::kSkipped;
    int error = 0;
    // The file's bytes, then its compressed record.
    std::unique_ptr<ByteBuffer> buffer;
    std::size_t length = 0;
    std::size_t room = 0;
    DeflatedData data;
    Stage stage = Stage::kDone;
  };
  // What one thread needs to compress: the encoder and a buffer for the next
  // record.
  struct Compressor {
    std::optional<Deflater> deflater;
    std::unique_ptr<ByteBuffer> output;
  };

  void Read();
  void Compress();
  Slot ReadOne(std::string_view path, std::unique_ptr<ByteBuffer> buffer) const;
  // Compresses the bytes of `slot` into `compressor`'s buffer, which then
  // holds the file's bytes (and the slot the record).
  static void CompressSlot(Slot& slot, Compressor& compressor);
  // With mutex_ held: the first slot that waits for compression, claimed.
  Slot* ClaimWaiting();
  // Who is to be woken once the lock is let go.
  struct Wakes {
    bool caller = false;
    bool reader = false;
  };
  // With mutex_ held: `slot`, compressed, whose buffer held `before` bytes.
  Wakes Compressed(Slot& slot, std::size_t before);
  void Wake(Wakes wakes);
  ReadAheadFile Hand(Slot slot);
  // With mutex_ held (or no thread): takes a buffer back for later files.
  void Recycle(std::unique_ptr<ByteBuffer> buffer);
  std::unique_ptr<ByteBuffer> TakeSpare();

  const SourceFolder& folder_;
  const std::vector<std::string_view> paths_;
  const std::optional<FileId> left_out_;
  const std::size_t limit_;

  std::mutex mutex_;
  // Each side waits on its own: the reader for room, the compressors for
  // files, the caller for the next file.
  std::condition_variable reader_wake_;
  std::condition_variable compressor_wake_;
  std::condition_variable caller_wake_;
  // Guarded by mutex_.
  std::deque<Slot> ready_;                          // read, not yet handed to the caller
  std::size_t claimed_ = 0;                         // the slots of ready_ before it wait for none
  std::vector<std::unique_ptr<ByteBuffer>> spare_;  // buffers for the next files
  std::size_t spare_bytes_ = 0;
  std::size_t held_ = 0;  // capacity of the buffers in ready_ and the caller's
  bool stop_ = false;
  bool done_ = false;  // the reader has ended
  // Who waits for the other: a wake-up is sent only to one who does.
  bool reader_waiting_ = false;
  bool caller_waiting_ = false;
  std::size_t idle_compressors_ = 0;
  int lost_error_ = 0;  // a failure that found no room in ready_
  // The caller's.
  Slot current_;
  Compressor own_;
  std::size_t next_ = 0;  // without a thread: the next path to read
  bool failed_ = false;
  // Started once everything above is set up.
  std::thread reader_;
  std::vector<std::thread> compressors_;
};

}  // namespace quillmere

#endif  // QUILLMERE_LIB_PACKAGE_READ_AHEAD_H_
