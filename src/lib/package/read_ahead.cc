#include "lib/package/read_ahead.h"

#include <errno.h>

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace quillmere {

namespace {

// A new buffer starts at this size, so that most small files are read into it
// without asking for their size, and a buffer kept for the next file fits it.
constexpr std::size_t kFirstCapacity = std::size_t{64} << 10;

constexpr std::size_t kMostCompressors = 3;

bool Failed(ReadAheadFile::State state) {
  return state == ReadAheadFile::State::kOpenFailed || state == ReadAheadFile::State::kReadFailed;
}

}  // namespace

std::size_t DefaultCompressors() {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors > 2 ? std::min<std::size_t>(processors - 2, kMostCompressors) : 0;
}

FileReadAhead::FileReadAhead(const SourceFolder& folder, std::vector<std::string_view> paths,
                             std::optional<FileId> left_out, std::size_t limit,
                             std::size_t compressors)
    : folder_(folder), paths_(std::move(paths)), left_out_(left_out), limit_(limit) {
  try {
    reader_ = std::thread(&FileReadAhead::Read, this);
  } catch (const std::system_error&) {
    // Read and compress in the caller's thread instead.
    return;
  }
  // Fewer compressors, or none, when no more can be started: the caller
  // compresses what they leave.
  compressors = std::min(compressors, paths_.size());
  try {
    compressors_.reserve(compressors);
    for (std::size_t i = 0; i < compressors; ++i) {
      compressors_.emplace_back(&FileReadAhead::Compress, this);
    }
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
}

FileReadAhead::~FileReadAhead() {
  if (!reader_.joinable()) return;
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  reader_wake_.notify_all();
  compressor_wake_.notify_all();
  reader_.join();
  for (std::thread& compressor : compressors_) compressor.join();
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
      slot.room = LocalHeaderRoom(path.size());
      slot.stage = content ? Stage::kWaiting : Stage::kDone;
    }
  } catch (const std::bad_alloc&) {
    slot.state = ReadAheadFile::State::kReadFailed;
    slot.error = ENOMEM;
    slot.stage = Stage::kDone;
  }
  // The file is closed here, before the next one is opened.
  slot.buffer = std::move(buffer);
  return slot;
}

void FileReadAhead::CompressSlot(Slot& slot, Compressor& compressor) {
  try {
    if (!compressor.deflater) compressor.deflater.emplace();
    if (!compressor.output) compressor.output = std::make_unique<ByteBuffer>();
  } catch (const std::bad_alloc&) {
    slot.data.state = DeflatedData::State::kNoMemory;
    return;
  }
  slot.data = DeflateEntryData({slot.buffer->data(), slot.length}, slot.room, *compressor.deflater,
                               *compressor.output);
  // The record stays with the file; the file's bytes, no longer needed, take
  // the next record (a large file's bytes go back to the system).
  if (slot.data.state == DeflatedData::State::kDeflated) std::swap(slot.buffer, compressor.output);
  if (compressor.output->capacity() > kBufferReuseLimit) compressor.output->Release();
}

FileReadAhead::Slot* FileReadAhead::ClaimWaiting() {
  while (claimed_ < ready_.size() && ready_[claimed_].stage != Stage::kWaiting) ++claimed_;
  if (claimed_ == ready_.size()) return nullptr;
  Slot& slot = ready_[claimed_++];
  slot.stage = Stage::kCompressing;
  return &slot;
}

FileReadAhead::Wakes FileReadAhead::Compressed(Slot& slot, std::size_t before) {
  slot.stage = Stage::kDone;
  held_ = held_ - before + slot.buffer->capacity();
  return {.caller = caller_waiting_ && &slot == &ready_.front(),
          .reader = reader_waiting_ && held_ <= limit_ / 2};
}

void FileReadAhead::Wake(Wakes wakes) {
  if (wakes.caller) caller_wake_.notify_one();
  if (wakes.reader) reader_wake_.notify_one();
}

void FileReadAhead::Read() {
  try {
    for (const std::string_view path : paths_) {
      std::unique_ptr<ByteBuffer> buffer;
      {
        std::unique_lock lock(mutex_);
        // Once full, the reader waits for half the limit to be free again, so
        // that it wakes once for many files, not once for each.
        if (held_ >= limit_) {
          reader_waiting_ = true;
          reader_wake_.wait(lock, [this] { return stop_ || held_ <= limit_ / 2; });
          reader_waiting_ = false;
        }
        if (stop_) break;
        buffer = TakeSpare();
      }
      Slot slot = ReadOne(path, std::move(buffer));
      const bool failed = Failed(slot.state);
      const bool waiting = slot.stage == Stage::kWaiting;
      bool wake_compressor, wake_caller;
      {
        const std::lock_guard lock(mutex_);
        held_ += slot.buffer ? slot.buffer->capacity() : 0;
        ready_.push_back(std::move(slot));
        wake_compressor = waiting && idle_compressors_ > 0;
        // The caller waits for this file, or compresses it when no one else can.
        wake_caller = caller_waiting_ && (ready_.size() == 1 || (waiting && !wake_compressor));
      }
      // Woken after the lock is let go, so that the one woken need not wait for it.
      if (wake_compressor) compressor_wake_.notify_one();
      if (wake_caller) caller_wake_.notify_one();
      if (failed) break;
    }
  } catch (const std::bad_alloc&) {
    const std::lock_guard lock(mutex_);
    lost_error_ = ENOMEM;
  }
  const std::lock_guard lock(mutex_);
  done_ = true;
  caller_wake_.notify_one();
}

void FileReadAhead::Compress() {
  Compressor compressor;
  Wakes wakes;
  std::unique_lock lock(mutex_);
  while (!stop_) {
    Slot* const slot = ClaimWaiting();
    if (slot == nullptr) {
      Wake(std::exchange(wakes, {}));
      ++idle_compressors_;
      compressor_wake_.wait(lock);
      --idle_compressors_;
      continue;
    }
    const std::size_t before = slot->buffer->capacity();
    lock.unlock();
    Wake(std::exchange(wakes, {}));
    CompressSlot(*slot, compressor);
    lock.lock();
    wakes = Compressed(*slot, before);
  }
  Wake(wakes);
}

std::unique_ptr<ByteBuffer> FileReadAhead::TakeSpare() {
  if (spare_.empty()) return nullptr;
  std::unique_ptr<ByteBuffer> buffer = std::move(spare_.back());
  spare_.pop_back();
  spare_bytes_ -= buffer->capacity();
  return buffer;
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
  if (current_.state == ReadAheadFile::State::kRead) file.data = current_.data;
  return file;
}

ReadAheadFile FileReadAhead::Next() {
  std::unique_ptr<ByteBuffer> given_back = std::move(current_.buffer);
  current_ = Slot();
  if (!reader_.joinable()) {
    if (given_back) Recycle(std::move(given_back));
    if (failed_ || next_ >= paths_.size()) return {};
    Slot slot = ReadOne(paths_[next_++], TakeSpare());
    failed_ = Failed(slot.state);
    if (slot.stage == Stage::kWaiting) CompressSlot(slot, own_);
    return Hand(std::move(slot));
  }
  std::unique_lock lock(mutex_);
  if (given_back) {
    held_ -= given_back->capacity();
    Recycle(std::move(given_back));
    if (reader_waiting_ && held_ <= limit_ / 2) reader_wake_.notify_one();
  }
  for (;;) {
    if (ready_.empty()) {
      if (done_) {
        ReadAheadFile lost;
        if (lost_error_ != 0) {
          lost.state = ReadAheadFile::State::kReadFailed;
          lost.error = lost_error_;
          lost_error_ = 0;
        }
        return lost;
      }
    } else if (ready_.front().stage == Stage::kDone) {
      break;
    }
    // Rather than wait for the next file, the caller compresses one that no
    // one has taken yet: that one, or one after it.
    if (Slot* const slot = ClaimWaiting(); slot != nullptr) {
      const std::size_t before = slot->buffer->capacity();
      lock.unlock();
      CompressSlot(*slot, own_);
      lock.lock();
      // The caller is not waiting: only the reader may be.
      if (Compressed(*slot, before).reader) reader_wake_.notify_one();
      continue;
    }
    caller_waiting_ = true;
    caller_wake_.wait(lock);
    caller_waiting_ = false;
  }
  Slot slot = std::move(ready_.front());
  ready_.pop_front();
  if (claimed_ > 0) --claimed_;
  return Hand(std::move(slot));
}

}  // namespace quillmere
