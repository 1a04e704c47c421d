// A ZIP archive writer for the change package: Deflate entries with Unix
// permissions and MS-DOS time stamps, written in place into one file.
//
// Each entry's data is compressed whole, so its local header is complete the
// first time and goes out with the data in one write (no data descriptors).
// The central directory is kept in memory and written on Finish. Zip64 records
// appear only where a value overflows its field. An entry of 4 GiB or more is
// refused and left out of the directory.
#ifndef QUILLMERE_LIB_PACKAGE_ZIP_WRITER_H_
#define QUILLMERE_LIB_PACKAGE_ZIP_WRITER_H_

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "lib/base/unique_fd.h"
#include "lib/package/archive_file.h"
#include "lib/package/byte_buffer.h"
#include "lib/package/deflate.h"

namespace quillmere {

/// The settings shared by every entry of one archive.
struct EntrySettings {
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0;
  /// Permission bits; the writer adds the regular-file type 0o100000.
  std::uint32_t unix_mode = 0755;
};

/// Settings stamped with `utc_now` in MS-DOS form (two-second steps); a year
/// outside 1980 to 2107 gives 1980-01-01 00:00:00.
EntrySettings MakeEntrySettings(std::chrono::system_clock::time_point utc_now);

/// Buffers up to this size are kept from entry to entry (fresh pages for
/// every small file cost more than its compression); larger ones are freed
/// after use, so that memory follows the largest entry alone.
inline constexpr std::size_t kBufferReuseLimit = std::size_t{8} << 20;

/// The detail of the refusal of an entry of 4,294,967,296 bytes or more.
inline constexpr std::string_view kLargeFileRefused = "Large file option has not been set";

/// The most that the local header of an entry whose name takes `name_size`
/// bytes can take (its Zip64 field included).
constexpr std::size_t LocalHeaderRoom(std::size_t name_size) { return 30 + name_size + 20; }

/// An entry's data made ready for the writer by DeflateEntryData: its size, its
/// CRC-32 and its Deflate stream behind free room for the local header.
struct DeflatedData {
  enum class State {
    kDeflated,
    kTooLarge,  // 4 GiB or more: neither checked nor compressed
    kNoMemory,  // memory ran out while compressing
  };
  State state = State::kDeflated;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  /// `room` free bytes, then the stream.
  std::span<char> record;
  std::size_t room = 0;
};

/// Makes `data` ready for an entry, on any thread: its CRC-32, and the stream
/// that `deflater` makes of it, put into `output` (grown as needed) behind
/// `room` free bytes. The result points into `output`.
DeflatedData DeflateEntryData(std::string_view data, std::size_t room, Deflater& deflater,
                              ByteBuffer& output);

/// Writes one archive into a file that it owns. Writer errors read
/// "i/o error: <system detail>" or "invalid Zip archive: Duplicate filename".
/// Destroying an unfinished writer discards it (see Discard).
class ZipWriter {
 public:
  /// Takes `file`, empty; writing starts at offset 0.
  explicit ZipWriter(std::unique_ptr<ArchiveFile> file);
  /// Takes `file`, open for writing and empty.
  explicit ZipWriter(UniqueFd file);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  /// Completes the entry in progress, then refuses `name` when an entry of that
  /// exact name is already in the archive, else starts the new entry; it writes
  /// nothing itself (the local header goes out with the data). A failure to
  /// complete the previous entry (one given no data) drops that entry. The
  /// name is flagged as UTF-8 when it holds a byte of 0x80 or above and is well-formed
  /// UTF-8; other bytes are stored as they are, without the flag.
  std::expected<void, std::string> StartEntry(std::string_view name, const EntrySettings& settings);

  /// Compresses `data` and writes the entry in progress, its local header and
  /// `data` compressed, in one write; one call per entry. An error holds the
  /// detail alone. Data of 4 GiB or more is refused with kLargeFileRefused and
  /// the entry dropped; a failed write also drops the entry, and the next
  /// record goes where it began.
  std::expected<void, std::string> WriteData(std::string_view data);

  /// As WriteData, for data that DeflateEntryData made ready (on another
  /// thread, say): the local header is put into the room before the stream and
  /// goes out with it in one write; where the room is too small, it goes out in
  /// a write of its own first. Refusals read as WriteData's.
  std::expected<void, std::string> WriteDeflated(const DeflatedData& data);

  /// Completes the entry in progress, writes the central directory and the end
  /// records, cuts the file after them and closes it. After a failure the
  /// writer is still unfinished, and discarding it tries once more.
  std::expected<void, std::string> Finish();

  /// Completes the archive with the entries completed so far (the entry in
  /// progress included, a dropped one left out) and closes the file: cuts the
  /// file after the last complete entry and writes their directory there.
  /// When even that fails (a full disk), complete entries are given up from
  /// the end until the directory fits: at once down to the most whose archive
  /// ends within the room the failed write found (one entry at a time when a
  /// failure tells no room), then tried again. When none is left and not even
  /// an empty directory fits, the file is cut to length 0. Reports nothing;
  /// does nothing after Finish succeeded.
  void Discard();

 private:
  struct Entry {
    std::string name;
    std::uint64_t header_offset = 0;
    std::uint16_t flags = 0;
    EntrySettings settings;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    bool data_written = false;
    bool compressed_too_large = false;
    // A local header beyond 32-bit reach carries its sizes in a Zip64 field.
    bool zip64() const;
  };

  std::expected<void, std::string> CompleteCurrent();
  // The central records of entries_, one after another; `ends[i]` is where
  // entry i's record ends.
  std::string CentralRecords(std::vector<std::uint64_t>& ends) const;
  // Writes the first `directory_size` bytes of `records` (the records of the
  // first `count` entries) at `directory_offset`, the end records after them,
  // and cuts the file there. `records` is left cut and followed by the end
  // records.
  std::expected<void, WriteFailure> WriteDirectory(std::uint64_t directory_offset,
                                                   std::uint64_t count, std::string& records,
                                                   std::uint64_t directory_size);
  void DropCurrent();
  std::string LocalHeader(const Entry& entry) const;

  std::unique_ptr<ArchiveFile> file_;
  Deflater deflater_;
  ByteBuffer output_;         // WriteData's record
  std::uint64_t offset_ = 0;  // where the next record goes
  std::optional<Entry> current_;
  std::vector<Entry> entries_;
  std::unordered_set<std::string> names_;
  bool closed_ = false;
};

}  // namespace quillmere

#endif  // QUILLMERE_LIB_PACKAGE_ZIP_WRITER_H_
