#include "lib/package/read_ahead.h"

#include <errno.h>

#include <new>
#include <system_error>

#include "lib/package/zip_writer.h"

namespace quillmere {

namespace {

// A new buffer starts at this size, so that most small files are read into it
// without asking for their size, and a buffer kept for the next file fits it.
constexpr std::size_t kFirstCapacity = std::size_t{64} << 10;

bool Failed(ReadAheadFile::State state) {
  return state == ReadAheadFile::State::kOpenFailed || state == ReadAheadFile::State::kReadFailed;
}

}  // namespace

FileReadAhead::FileReadAhead(const SourceFolder& folder, std::vector<std::string_view> paths,
                             std::optional<FileId> left_out, std::size_t limit)
    : folder_(folder), paths_(std::move(paths)), left_out_(left_out), limit_(limit) {
  try {
    thread_ = std::thread(&FileReadAhead::Run, this);
  } catch (const std::system_error&) {
    // Read in the caller's thread instead.
  }
}

FileReadAhead::~FileReadAhead() {
  if (!thread_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

FileReadAhead::Slot FileReadAhead::ReadOne(std::string_view path,
                                           std::unique_ptr<ByteBuffer> buffer) const {
  Slot slot;
  try {
    const auto source = folder_.OpenFile(path, left_out_);
    if (!source) {
      slot.state = ReadAheadFile::State::kOpenFailed;
      slot.error = source.error();
    } else if (*source) {
      if (!buffer) {
        buffer = std::make_unique<ByteBuffer>();
        buffer->Grow(kFirstCapacity);
      }
      const auto content = ReadToEndBySize((*source)->get(), *buffer);
      slot.state = content ? ReadAheadFile::State::kRead : ReadAheadFile::State::kReadFailed;
      slot.error = content ? 0 : content.error();
      slot.length = content ? content->size() : 0;
    }
  } catch (const std::bad_alloc&) {
    slot.state = ReadAheadFile::State::kReadFailed;
    slot.error = ENOMEM;
  }
  // The file is closed here, before the next one is opened.
  slot.buffer = std::move(buffer);
  return slot;
}

void FileReadAhead::Run() {
  try {
    for (const std::string_view path : paths_) {
      std::unique_ptr<ByteBuffer> buffer;
      {
        std::unique_lock lock(mutex_);
        // Once full, the reader waits for half the limit to be free again, so
        // that it wakes once for many files, not once for each.
        if (held_ >= limit_) {
          reader_waiting_ = true;
          changed_.wait(lock, [this] { return stop_ || held_ <= limit_ / 2; });
          reader_waiting_ = false;
        }
        if (stop_) break;
        if (!spare_.empty()) {
          buffer = std::move(spare_.back());
          spare_.pop_back();
          spare_bytes_ -= buffer->capacity();
        }
      }
      Slot slot = ReadOne(path, std::move(buffer));
      const bool failed = Failed(slot.state);
      bool wake;
      {
        const std::lock_guard lock(mutex_);
        held_ += slot.buffer ? slot.buffer->capacity() : 0;
        ready_.push_back(std::move(slot));
        wake = caller_waiting_;
      }
      if (wake) changed_.notify_all();
      if (failed) break;
    }
  } catch (const std::bad_alloc&) {
    const std::lock_guard lock(mutex_);
    lost_error_ = ENOMEM;
  }
  {
    const std::lock_guard lock(mutex_);
    done_ = true;
  }
  changed_.notify_all();
}

void FileReadAhead::Recycle(std::unique_ptr<ByteBuffer> buffer) {
  // Kept within bounds of its own: a large file's buffer, or more than the
  // limit in spare buffers, goes back to the system.
  if (buffer->capacity() > kBufferReuseLimit || spare_bytes_ + buffer->capacity() > limit_) return;
  spare_bytes_ += buffer->capacity();
  spare_.push_back(std::move(buffer));
}

ReadAheadFile FileReadAhead::Hand(Slot slot) {
  current_ = std::move(slot);
  ReadAheadFile file;
  file.state = current_.state;
  file.error = current_.error;
  if (current_.state == ReadAheadFile::State::kRead) {
    file.content = std::string_view(current_.buffer->data(), current_.length);
  }
  return file;
}

ReadAheadFile FileReadAhead::Next() {
  std::unique_ptr<ByteBuffer> given_back = std::move(current_.buffer);
  current_ = Slot();
  if (!thread_.joinable()) {
    if (given_back) Recycle(std::move(given_back));
    if (failed_ || next_ >= paths_.size()) return {};
    std::unique_ptr<ByteBuffer> buffer;
    if (!spare_.empty()) {
      buffer = std::move(spare_.back());
      spare_.pop_back();
      spare_bytes_ -= buffer->capacity();
    }
    Slot slot = ReadOne(paths_[next_++], std::move(buffer));
    failed_ = Failed(slot.state);
    return Hand(std::move(slot));
  }
  std::unique_lock lock(mutex_);
  if (given_back) {
    held_ -= given_back->capacity();
    Recycle(std::move(given_back));
    if (reader_waiting_ && held_ <= limit_ / 2) changed_.notify_all();
  }
  if (ready_.empty() && !done_) {
    caller_waiting_ = true;
    changed_.wait(lock, [this] { return !ready_.empty() || done_; });
    caller_waiting_ = false;
  }
  if (ready_.empty()) {
    ReadAheadFile lost;
    if (lost_error_ != 0) {
      lost.state = ReadAheadFile::State::kReadFailed;
      lost.error = lost_error_;
      lost_error_ = 0;
    }
    return lost;
  }
  Slot slot = std::move(ready_.front());
  ready_.pop_front();
  return Hand(std::move(slot));
}

}  // namespace quillmere
