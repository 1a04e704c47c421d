#include "lib/package/zip_writer.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "lib/base/system_error.h"
#include "lib/base/unicode_text.h"
#include "lib/package/file_system.h"

namespace quillmere {

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint16_t kVersionNeeded = 20;
constexpr std::uint16_t kVersionNeededZip64 = 45;
constexpr std::uint16_t kVersionMadeBy = (3 << 8) | kVersionNeeded;  // UNIX, 2.0
constexpr std::uint16_t kMethodDeflate = 8;
constexpr std::uint16_t kFlagUtf8Name = 1 << 11;
constexpr std::uint16_t kZip64Tag = 0x0001;
constexpr std::uint32_t kRegularFileType = 0100000;
// 0xFFFFFFFF itself is the marker "see the Zip64 field", so it never stands as a value.
constexpr std::uint64_t kMax32 = 0xFFFFFFFE;
constexpr std::uint64_t kMaxEntryBytes = 0xFFFFFFFF;
constexpr std::uint64_t kMaxEntries16 = 0xFFFF;

void Put16(std::string& out, std::uint64_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}
void Put32(std::string& out, std::uint64_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, (value >> 16) & 0xFFFF);
}
void Put64(std::string& out, std::uint64_t value) {
  Put32(out, value & 0xFFFFFFFF);
  Put32(out, value >> 32);
}

std::string IoError(int error_number) { return "i/o error: " + SystemErrorDetail(error_number); }

bool NeedsZip64End(std::uint64_t count, std::uint64_t directory_size,
                   std::uint64_t directory_offset) {
  return count > kMaxEntries16 || directory_size > kMax32 || directory_offset > kMax32;
}

// The end record, and the Zip64 end record and locator before it when needed.
std::uint64_t EndRecordsSize(std::uint64_t count, std::uint64_t directory_size,
                             std::uint64_t directory_offset) {
  return 22 + (NeedsZip64End(count, directory_size, directory_offset) ? 56 + 20 : 0);
}

}  // namespace

EntrySettings MakeEntrySettings(std::chrono::system_clock::time_point utc_now) {
  using namespace std::chrono;
  const auto day = floor<days>(utc_now);
  const year_month_day date{day};
  const hh_mm_ss time{floor<seconds>(utc_now - day)};
  EntrySettings settings;
  const int year = static_cast<int>(date.year());
  if (year < 1980 || year > 2107) {
    settings.dos_date = (1 << 5) | 1;
    return settings;
  }
  settings.dos_date = static_cast<std::uint16_t>(((year - 1980) << 9) |
                                                 (static_cast<unsigned>(date.month()) << 5) |
                                                 static_cast<unsigned>(date.day()));
  settings.dos_time = static_cast<std::uint16_t>((time.hours().count() << 11) |
                                                 (time.minutes().count() << 5) |
                                                 (time.seconds().count() / 2));
  return settings;
}

bool ZipWriter::Entry::zip64() const { return header_offset > kMax32; }

ZipWriter::ZipWriter(std::unique_ptr<ArchiveFile> file) : file_(std::move(file)) {}

ZipWriter::ZipWriter(UniqueFd file) : ZipWriter(ArchiveFileOn(std::move(file))) {}

ZipWriter::~ZipWriter() { Discard(); }

std::string ZipWriter::LocalHeader(const Entry& entry) const {
  std::string header;
  Put32(header, kLocalHeaderSignature);
  Put16(header, entry.zip64() ? kVersionNeededZip64 : kVersionNeeded);
  Put16(header, entry.flags);
  Put16(header, kMethodDeflate);
  Put16(header, entry.settings.dos_time);
  Put16(header, entry.settings.dos_date);
  Put32(header, entry.crc);
  Put32(header, entry.zip64() ? 0xFFFFFFFF : entry.compressed_size);
  Put32(header, entry.zip64() ? 0xFFFFFFFF : entry.size);
  Put16(header, entry.name.size());
  Put16(header, entry.zip64() ? 20 : 0);
  header += entry.name;
  if (entry.zip64()) {
    Put16(header, kZip64Tag);
    Put16(header, 16);
    Put64(header, entry.size);
    Put64(header, entry.compressed_size);
  }
  return header;
}

std::expected<void, std::string> ZipWriter::StartEntry(std::string_view name,
                                                       const EntrySettings& settings) {
  if (closed_) return std::unexpected(IoError(EBADF));
  if (auto completed = CompleteCurrent(); !completed) return completed;
  if (names_.contains(std::string(name))) {
    return std::unexpected("invalid Zip archive: Duplicate filename");
  }
  Entry entry;
  entry.name = name;
  entry.header_offset = offset_;
  entry.settings = settings;
  const bool ascii = std::all_of(name.begin(), name.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // A name in another encoding keeps its bytes; the flag would misname it.
  entry.flags = !ascii && DecodeUtf8(name) == name ? kFlagUtf8Name : 0;
  names_.insert(entry.name);
  current_ = std::move(entry);
  return {};
}

DeflatedData DeflateEntryData(std::string_view data, std::size_t room, Deflater& deflater,
                              ByteBuffer& output) {
  DeflatedData deflated;
  deflated.size = data.size();
  deflated.room = room;
  if (data.size() > kMaxEntryBytes) {
    deflated.state = DeflatedData::State::kTooLarge;
    return deflated;
  }
  deflated.crc = Crc32(data);
  try {
    deflated.record = deflater.CompressBehind(room, data, output);
  } catch (const std::bad_alloc&) {
    deflated.state = DeflatedData::State::kNoMemory;
  }
  return deflated;
}

std::expected<void, std::string> ZipWriter::WriteData(std::string_view data) {
  if (!current_ || current_->data_written) return std::unexpected(SystemErrorDetail(EINVAL));
  const auto written = WriteDeflated(
      DeflateEntryData(data, LocalHeaderRoom(current_->name.size()), deflater_, output_));
  // A large entry's buffer does not stay alive beside the next one's.
  if (output_.capacity() > kBufferReuseLimit) output_.Release();
  return written;
}

std::expected<void, std::string> ZipWriter::WriteDeflated(const DeflatedData& data) {
  if (!current_ || current_->data_written) return std::unexpected(SystemErrorDetail(EINVAL));
  if (data.state == DeflatedData::State::kTooLarge) {
    DropCurrent();
    return std::unexpected(std::string(kLargeFileRefused));
  }
  if (data.state == DeflatedData::State::kNoMemory) {
    DropCurrent();
    return std::unexpected(SystemErrorDetail(ENOMEM));
  }
  Entry& entry = *current_;
  entry.data_written = true;
  entry.size = data.size;
  entry.crc = data.crc;
  entry.compressed_size = data.record.size() - data.room;
  // Refused when the entry is completed, as the fields cannot hold it.
  if (entry.compressed_size > kMaxEntryBytes) {
    entry.compressed_too_large = true;
    return {};
  }
  // With the whole data compressed, the header is final the first time, and
  // goes out with the data: one write per entry.
  const std::string header = LocalHeader(entry);
  const std::span<char> stream = data.record.subspan(data.room);
  std::expected<void, WriteFailure> written;
  if (header.size() <= data.room) {
    char* const start = stream.data() - header.size();
    std::copy(header.begin(), header.end(), start);
    written = file_->WriteAt(offset_, {start, header.size() + stream.size()});
  } else {
    written = file_->WriteAt(offset_, header);
    if (written) written = file_->WriteAt(offset_ + header.size(), {stream.data(), stream.size()});
  }
  if (!written) {
    DropCurrent();
    return std::unexpected(SystemErrorDetail(written.error().error));
  }
  offset_ += header.size() + stream.size();
  return {};
}

void ZipWriter::DropCurrent() {
  if (!current_) return;
  // The next record overwrites the dropped entry's bytes, and the file is cut
  // after the end record, so nothing unreferenced is left behind (and a full
  // disk gets back the room that the failed entry took).
  offset_ = current_->header_offset;
  names_.erase(current_->name);
  current_.reset();
}

std::expected<void, std::string> ZipWriter::CompleteCurrent() {
  if (!current_) return {};
  // An entry given no data still needs its (empty) Deflate stream.
  if (!current_->data_written) {
    if (auto written = WriteData({}); !written) return std::unexpected("i/o error: " + written.error());
  }
  if (current_->compressed_too_large) {
    DropCurrent();
    return std::unexpected("i/o error: " + std::string(kLargeFileRefused));
  }
  entries_.push_back(std::move(*current_));
  current_.reset();
  return {};
}

std::string ZipWriter::CentralRecords(std::vector<std::uint64_t>& ends) const {
  std::string records;
  ends.clear();
  ends.reserve(entries_.size());
  for (const Entry& entry : entries_) {
    // A size of exactly 0xFFFFFFFF would read as the marker, so it moves into
    // the Zip64 field too; otherwise a reader would take the offset kept there
    // for the size.
    const bool size64 = entry.size > kMax32;
    const bool compressed64 = entry.compressed_size > kMax32;
    const bool offset64 = entry.zip64();
    std::string zip64_values;
    if (size64) Put64(zip64_values, entry.size);
    if (compressed64) Put64(zip64_values, entry.compressed_size);
    if (offset64) Put64(zip64_values, entry.header_offset);
    const bool zip64 = !zip64_values.empty();
    Put32(records, kCentralHeaderSignature);
    Put16(records, kVersionMadeBy);
    Put16(records, offset64 ? kVersionNeededZip64 : kVersionNeeded);  // as in the local header
    Put16(records, entry.flags);
    Put16(records, kMethodDeflate);
    Put16(records, entry.settings.dos_time);
    Put16(records, entry.settings.dos_date);
    Put32(records, entry.crc);
    Put32(records, compressed64 ? 0xFFFFFFFF : entry.compressed_size);
    Put32(records, size64 ? 0xFFFFFFFF : entry.size);
    Put16(records, entry.name.size());
    Put16(records, zip64 ? 4 + zip64_values.size() : 0);
    Put16(records, 0);  // comment length
    Put16(records, 0);  // disk number start
    Put16(records, 0);  // internal attributes
    Put32(records, static_cast<std::uint64_t>(kRegularFileType | entry.settings.unix_mode) << 16);
    Put32(records, offset64 ? 0xFFFFFFFF : entry.header_offset);
    records += entry.name;
    if (zip64) {
      Put16(records, kZip64Tag);
      Put16(records, zip64_values.size());
      records += zip64_values;
    }
    ends.push_back(records.size());
  }
  return records;
}

std::expected<void, WriteFailure> ZipWriter::WriteDirectory(std::uint64_t directory_offset,
                                                            std::uint64_t count,
                                                            std::string& records,
                                                            std::uint64_t directory_size) {
  records.resize(directory_size);
  if (NeedsZip64End(count, directory_size, directory_offset)) {
    const std::uint64_t zip64_end_offset = directory_offset + directory_size;
    Put32(records, kZip64EndSignature);
    Put64(records, 44);  // size of the rest of this record
    Put16(records, (3 << 8) | kVersionNeededZip64);
    Put16(records, kVersionNeededZip64);
    Put32(records, 0);  // this disk
    Put32(records, 0);  // disk of the directory
    Put64(records, count);
    Put64(records, count);
    Put64(records, directory_size);
    Put64(records, directory_offset);
    Put32(records, kZip64LocatorSignature);
    Put32(records, 0);  // disk of the Zip64 end record
    Put64(records, zip64_end_offset);
    Put32(records, 1);  // number of disks
  }
  Put32(records, kEndSignature);
  Put16(records, 0);
  Put16(records, 0);
  Put16(records, std::min(count, kMaxEntries16));
  Put16(records, std::min(count, kMaxEntries16));
  Put32(records, directory_size > kMax32 ? 0xFFFFFFFF : directory_size);
  Put32(records, directory_offset > kMax32 ? 0xFFFFFFFF : directory_offset);
  Put16(records, 0);  // comment length
  if (auto written = file_->WriteAt(directory_offset, records); !written) return written;
  if (auto cut = file_->Truncate(directory_offset + records.size()); !cut) {
    return std::unexpected(WriteFailure{cut.error(), records.size()});
  }
  return {};
}

std::expected<void, std::string> ZipWriter::Finish() {
  if (closed_) return std::unexpected(IoError(EBADF));
  if (auto completed = CompleteCurrent(); !completed) return completed;
  std::vector<std::uint64_t> ends;
  std::string records = CentralRecords(ends);
  if (auto written = WriteDirectory(offset_, entries_.size(), records, records.size()); !written) {
    return std::unexpected(IoError(written.error().error));
  }
  closed_ = true;
  file_.reset();
  return {};
}

void ZipWriter::Discard() {
  if (closed_) return;
  closed_ = true;
  (void)CompleteCurrent();
  std::vector<std::uint64_t> record_ends;
  std::string records = CentralRecords(record_ends);
  // The archive of the first `count` entries: where their directory starts,
  // how long it is, and where the archive ends.
  const auto directory_offset = [&](std::size_t count) {
    return count < entries_.size() ? entries_[count].header_offset : offset_;
  };
  const auto directory_size = [&](std::size_t count) {
    return count == 0 ? std::uint64_t{0} : record_ends[count - 1];
  };
  const auto archive_end = [&](std::size_t count) {
    const std::uint64_t offset = directory_offset(count);
    const std::uint64_t size = directory_size(count);
    return offset + size + EndRecordsSize(count, size, offset);
  };
  std::size_t count = entries_.size();
  for (;;) {
    // A failed write leaves bytes after the last complete entry, and on a full
    // disk they hold the room that the directory needs: they go first.
    std::optional<std::uint64_t> reach;  // where the room ended for this try
    if (file_->Truncate(directory_offset(count))) {
      const auto written =
          WriteDirectory(directory_offset(count), count, records, directory_size(count));
      if (written) break;
      reach = directory_offset(count) + written.error().written;
    }
    if (count == 0) {
      (void)file_->Truncate(0);
      break;
    }
    // An archive of fewer entries is shorter; those that still end beyond
    // the room found cannot fit either, so they are given up in one step,
    // not each after a failed write of its own.
    --count;
    while (reach && count > 0 && archive_end(count) > *reach) --count;
  }
  file_.reset();
}

}  // namespace quillmere
